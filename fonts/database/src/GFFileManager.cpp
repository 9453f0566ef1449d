// The font file registry, its records and cache file, and the file iterators.
#include "fontdb/GFFileManager.h"

#include "fontformats/GFEmbedding.h"
#include "fontformats/GFException.h"
#include "fontformats/GFFont.h"
#include "fontformats/GFFontCFFImp.h"
#include "fontformats/GFFontKinds.h"
#include "fontformats/GFLimits.h"
#include "fontformats/GFCMap.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>

namespace {
// Bounds of the cache file reader and of a folder walk.
constexpr size_t kMaxCacheBytes = GFLimits::kMaxCacheBytes;
// GFReadCacheText counts the header dictionary towards this bound, so one record fewer than the
// bound can be taken.
constexpr size_t kMaxCacheDicts = GFLimits::kMaxCacheDicts;
constexpr size_t kMaxDictEntries = GFLimits::kMaxCacheDictEntries;
// Shared by two separate walks, GFFolderIterator::Next and GFFileManager::ListFolderOnce, each of
// which counts its own set of folders.
constexpr size_t kMaxWalkedFolders = GFLimits::kMaxWalkedFolders;

GPathName PathOf(const std::string& p)
{
    GPathName n;
    n.SetFileSystemPath(p);
    return n;
}

// A missing tag or name gives "Unknown", the text ReadFrom also uses when a record has no type and
// the one that makes FindInfo search through all the kinds it lists.
const char* KindName(GFKindTag tag) { return tag && tag->name ? tag->name : "Unknown"; }

int64_t FileDate(const std::string& path)
{
    // A failed stat throws rather than returning a number, so that an error cannot be taken for a
    // very old date. IsModified turns the exception into "changed", and GFCollectFileInfos into
    // "no records".
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        throw GFException(kGFErrNotReadable);
    return int64_t(st.st_mtime);
}
}  // namespace

// ---------------------------------------------------------------------------
// Iterators

int32_t GFFontFileIterator::Classify(const std::string& path)
{
    // The error-code overloads do not throw: a path that cannot be examined falls through both
    // tests to 0. ScanStep takes 1 as a file to parse, 2 as a folder to list and does nothing for
    // 0.
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec))
        return 1;
    if (std::filesystem::is_directory(path, ec))
        return 2;
    return 0;
}

int64_t GFFontFileIterator::GetModificationDate(const std::string& path) { return FileDate(path); }

GFFolderIterator::GFFolderIterator(const GPathName& path) : folder_(path) {}

void GFFolderIterator::Reset()
{
    // Back to 1, the untested state, so the next call of Next looks at the file system again: the
    // root may have become a folder, a file or nothing since the last walk.
    kind_ = 1;
    started_ = false;
    pending_.clear();
    files_.clear();
    // Without this a second walk would find each folder already visited and return nothing.
    visited_.clear();
}

bool GFFolderIterator::Next(GPathName& out)
{
    std::string root = folder_.GetFileSystemPath();
    std::error_code ec;
    // kind_ is 1 until tested, then 2 for a folder and 0 for anything else.
    if (kind_ == 1)
        kind_ = std::filesystem::is_directory(root, ec) ? 2 : 0;
    // The root is queued on the first call. A root that is itself a regular file skips the walk
    // and comes out as the single result; one that is neither leaves both lists empty, so the loop
    // returns false.
    if (!started_) {
        started_ = true;
        if (kind_ == 2)
            pending_.push_back(root);
        else if (std::filesystem::is_regular_file(root, ec))
            files_.push_back(root);
    }
    // A pass of the loop lists one folder, and passes go on until one yields files, so empty
    // folders are stepped over within a single call. Reaching the folder bound ends the walk even
    // with folders still pending, though the files already collected are handed out first.
    while (files_.empty()) {
        if (pending_.empty() || visited_.size() >= kMaxWalkedFolders)
            return false;
        std::string dir = pending_.back();
        pending_.pop_back();
        // Each folder once, by device and inode: links cannot make the walk circle.
        struct stat st;
        if (::stat(dir.c_str(), &st) != 0 || !visited_.insert({uint64_t(st.st_dev), uint64_t(st.st_ino)}).second)
            continue;
        std::vector<std::string> files, folders;
        for (std::filesystem::directory_iterator
                 it(dir, std::filesystem::directory_options::skip_permission_denied, ec),
             end;
             !ec && it != end; it.increment(ec)) {
            // Names starting with a dot are left out for files but not for folders, so
            // "sub/.x.otf" is skipped while "sub/.d/x.otf" is found.
            std::string name = it->path().filename().string();
            bool hidden = !name.empty() && name[0] == '.';
            // Kept apart from ec, which ends the listing when set: an entry whose type cannot be
            // read is passed over and its neighbours are still seen.
            std::error_code e2;
            if (it->is_directory(e2))
                folders.push_back(it->path().string());
            else if (!hidden && it->is_regular_file(e2))
                files.push_back(it->path().string());
        }
        // Sorting through reverse iterators gives descending order, and both lists are consumed
        // from the back, so names come out ascending: a, b, c is stored as c, b, a. This makes the
        // walk independent of the order in which the file system lists entries.
        std::sort(files.rbegin(), files.rend());
        std::sort(folders.rbegin(), folders.rend());
        // Replacing the list loses nothing, since the loop runs only while files_ is empty.
        files_ = files;
        // Placed on top of the stack, these subfolders are walked before the remaining siblings of
        // dir: depth first, with a folder's own files ahead of those below it.
        pending_.insert(pending_.end(), folders.begin(), folders.end());
    }
    out = PathOf(files_.back());
    files_.pop_back();
    return true;
}

// ---------------------------------------------------------------------------
// Records

std::string GFNormalizeFontName(const std::string& utf8)
{
    // UTF-8 decoded by hand (bad bytes pass as they are), lower-cased with the
    // C library's wide mapping, separators dropped, encoded again.
    std::string out;
    for (size_t i = 0; i < utf8.size();) {
        auto c = uint32_t(uint8_t(utf8[i]));
        // The lead byte gives the length: 0xC3 >> 5 is 6, so two bytes. A continuation byte or an
        // impossible lead byte counts as a sequence of one.
        int32_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for
        // three, 0x07 for four.
        uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        // A sequence cut off by the end of the text is taken as a single byte, which keeps the
        // loop below from reading past the string.
        if (i + size_t(n) > utf8.size())
            n = 1, cp = c;
        // Six bits are added for each following byte: C3 89 gives 3 << 6 | 9 = 0xC9.
        for (int32_t k = 1; k < n; ++k)
            cp = (cp << 6) | (uint8_t(utf8[i + size_t(k)]) & 0x3F);
        i += size_t(n);
        // The mapping follows the C library's current locale, so names stored and names looked up
        // must be normalised under the same one to meet.
        cp = uint32_t(std::towlower(wint_t(cp)));
        // Dropping separators lets "Times New Roman", "Times-New_Roman" and "TimesNewRoman" share
        // the key "timesnewroman". AddInfo and FindInfoOfKind both go through this function, so a
        // change to it applies to both sides together.
        if (cp == ' ' || cp == '-' || cp == '_' || cp == ',')
            continue;
        if (cp < 0x80) {
            out += char(cp);
        } else if (cp < 0x800) {
            out += char(0xC0 | (cp >> 6));
            out += char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += char(0xE0 | (cp >> 12));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        } else {
            out += char(0xF0 | (cp >> 18));
            out += char(0x80 | ((cp >> 12) & 0x3F));
            out += char(0x80 | ((cp >> 6) & 0x3F));
            out += char(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// Written in UTC whatever the local zone: 0 gives "D:19700101000000Z". GFParsePDFDate must be able
// to read the result back, because the cache stores dates in this form.
std::string GFFormatPDFDate(int64_t seconds)
{
    time_t t = time_t(seconds);
    struct tm tm;
    gmtime_r(&t, &tm);
    char b[32];
    std::snprintf(b, sizeof b, "D:%04u%02u%02u%02u%02u%02uZ", unsigned(tm.tm_year + 1900), unsigned(tm.tm_mon + 1),
                  unsigned(tm.tm_mday), unsigned(tm.tm_hour), unsigned(tm.tm_min), unsigned(tm.tm_sec));
    return b;
}

namespace {
// Seconds since 1970 of a UTC date in the proleptic Gregorian calendar, each field carried into
// the next larger one as timegm carries it (month 0 is December of the year before, month 13
// January of the next, day 0 the last day of the month before, and so on).
int64_t UtcSeconds(int64_t year, int64_t month, int64_t day, int64_t hour, int64_t minute, int64_t second)
{
    // Zero-based, so that division carries whole years. Month 13 gives m = 12, one year more and
    // January; month 0 gives m = -1, where the second branch rounds downwards to one year less and
    // the remainder comes out as December.
    int64_t m = month - 1;
    year += m >= 0 ? m / 12 : -((11 - m) / 12);
    m = ((m % 12) + 12) % 12 + 1;
    // Days from 1970-01-01 to the first of that month, counted in 400-year eras from March.
    const int64_t y = m <= 2 ? year - 1 : year;
    // Division in C++ truncates towards zero; taking off 399 first makes it round down for
    // negative years, which keeps yoe within 0 to 399.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    // Days from 1 March to the first of the month: March gives 2 / 5 = 0, April 155 / 5 = 31,
    // January 1532 / 5 = 306.
    const int64_t doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5;
    // 146097 is the number of days in 400 years, and 719468 moves the origin from 1 March of year
    // 0 to 1970-01-01. Check for January 1970: era 4, yoe 369 and doy 306 give 584388 + 134685 +
    // 92 - 3 + 306 - 719468 = 0.
    const int64_t days = era * 146097 + yoe * 365 + yoe / 4 - yoe / 100 + doy - 719468;
    // days stands for the first of the month, hence day - 1. Days, hours, minutes and seconds
    // beyond their usual range carry by plain arithmetic.
    return (days + day - 1) * 86400 + hour * 3600 + minute * 60 + second;
}
}  // namespace

bool GFParsePDFDate(const std::string& text, int64_t& seconds)
{
    // "D:" and fourteen digits are required; shorter dates are refused. On a false return seconds
    // is left as it was, which ReadFrom relies on for its default.
    if (text.size() < 16 || text.compare(0, 2, "D:") != 0)
        return false;
    for (size_t i = 2; i < 16; ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    auto n = [&](size_t at, size_t len) {
        int64_t v = 0;
        for (size_t i = at; i < at + len; ++i)
            v = v * 10 + (text[i] - '0');
        return v;
    };
    // Field values are not range-checked, because UtcSeconds carries an excess into the next
    // field.
    int64_t s = UtcSeconds(n(2, 4), n(6, 2), n(8, 2), n(10, 2), n(12, 2), n(14, 2));
    // An offset is read as sign, two digits, one separator and two digits, which takes 22
    // characters: "D:20200101120000+02'00". Anything shorter after the seconds, such as the "Z"
    // that GFFormatPDFDate writes, leaves the time as UTC.
    if (text.size() >= 22 && (text[16] == '+' || text[16] == '-')) {
        int32_t off = (std::atoi(text.substr(17, 2).c_str()) * 60 + std::atoi(text.substr(20, 2).c_str())) * 60;
        // Local time ahead of UTC means an earlier UTC time, so the sign is turned round: 12:00 at
        // +02'00 is off = 7200 and becomes 10:00.
        s += text[16] == '+' ? -off : off;
    }
    seconds = s;
    return true;
}

bool GFFileInfoCached::IsModified()
{
    // State 1 means the date is still to be compared, and 2 means changed. State 2 is kept once
    // reached, so later calls cost no file access; state 1 is compared again at each call while
    // the file is present.
    if (staleState == 1 && IsPresent()) {
        try {
            // The record's producer is asked when there is one, since it was also the source of
            // modDate. Dates from two different sources could not be compared.
            int64_t now = producer ? producer->GetModificationDate(path) : FileDate(path);
            // Only a later date counts as a change; a file replaced by one with an equal or
            // earlier date keeps its record.
            if (modDate < now)
                staleState = 2;
        } catch (const GException&) {
            staleState = 2;
        }
    }
    return staleState == 2;
}

void GFFileInfoCached::WriteTo(std::vector<std::pair<std::string, std::string>>& d) const
{
    // Fields at their default value are left out, and ReadFrom restores those defaults for missing
    // keys. A new field needs its entry in both methods. The present flag and the producer are not
    // stored, since they belong to a scan.
    d.clear();
    d.emplace_back("File", path);
    // Numbered from 0 without gaps, because ReadFrom stops at the first number it does not find.
    for (size_t i = 0; i < names.size(); ++i)
        d.emplace_back("Name" + std::to_string(i), names[i]);
    d.emplace_back("Type", kind);
    if (isCIDFont)
        d.emplace_back("CIDFont", "true");
    if (collectionIndex >= 0)
        d.emplace_back("CollectionIndex", std::to_string(collectionIndex));
    if (glyphCount > 0)
        d.emplace_back("GlyphCount", std::to_string(glyphCount));
    if (writingMode == 1)
        d.emplace_back("WritingMode", "Vertical");
    d.emplace_back("ModDate", GFFormatPDFDate(modDate));
    if (hasFSType)
        d.emplace_back("FSTypeLicense", std::to_string(fsType));
}

void GFFileInfoCached::ReadFrom(const std::map<std::string, std::string>& d)
{
    // State 1 makes IsModified compare the stored date with the file's once a scan has marked the
    // record present.
    staleState = 1;
    path.clear();
    names.clear();
    kind = "Unknown";
    isCIDFont = false;
    glyphCount = 0;
    collectionIndex = -1;
    writingMode = 0;
    hasFSType = false;
    fsType = 0;
    auto get = [&](const std::string& k) -> const std::string* {
        auto it = d.find(k);
        return it == d.end() ? nullptr : &it->second;
    };
    if (auto* v = get("File"))
        path = *v;
    // The first missing number ends the list: with Name0 and Name2 but no Name1, one name is read.
    for (size_t i = 0;; ++i) {
        auto* v = get("Name" + std::to_string(i));
        if (!v)
            break;
        names.push_back(*v);
    }
    if (auto* v = get("Type"))
        kind = *v;
    // For this key and WritingMode the presence of the entry is what counts; its value is not
    // looked at.
    isCIDFont = get("CIDFont") != nullptr;
    writingMode = get("WritingMode") ? 1 : 0;
    if (auto* v = get("CollectionIndex"))
        collectionIndex = std::atoi(v->c_str());
    if (auto* v = get("GlyphCount"))
        glyphCount = std::atoi(v->c_str());
    // The current time stands in for a missing or unreadable date, so such a record counts as
    // unchanged until the file gets a later date.
    int64_t date = int64_t(std::time(nullptr));
    if (auto* v = get("ModDate"))
        GFParsePDFDate(*v, date);
    modDate = date;
    if (auto* v = get("FSTypeLicense")) {
        hasFSType = true;
        fsType = uint32_t(std::strtoul(v->c_str(), nullptr, 10));
    }
}

namespace {
void FillFromFont(GFFileInfoCached& r, const GFFont& f)
{
    GFParsedStreamImp* imp = f.GetImp();
    int32_t flags = 0;
    // When the font gives no flags, hasFSType stays unset, which IsEmbeddable treats as
    // permission.
    if (f.GetEmbeddingFlags(flags)) {
        r.hasFSType = true;
        r.fsType = uint32_t(flags) & 0xFFFF;
    }
    // The kind test must come before the cast, as static_cast checks nothing at run time.
    if (imp->IsKindOf(&kGFKindFontCFF)) {
        GString reg, ord;
        int32_t sup = 0;
        // Only the returned yes or no is wanted: a CFF font counts as CID-keyed when it has this
        // information. The three values received are dropped.
        r.isCIDFont = static_cast<GFFontCFFImp*>(imp)->GetCIDSystemInfo(reg, ord, sup);
    } else if (imp->IsKindOf(&kGFKindFontType1)) {
        r.isCIDFont = static_cast<GFFontType1Imp*>(imp)->IsCIDKeyed();
    }
    r.glyphCount = f.GetGlyphCount();
    GStringArray names;
    f.GetNames(names);
    for (int32_t i = 0; i < names.GetCount(); ++i)
        r.names.push_back(names[i].ToUTF8());
}
}  // namespace

// A stream of some other kind gets a record without names. AddInfo then files it by path but under
// no name, so lookups do not see it, yet later scans find the path known and do not parse the file
// again.
GFFileInfoCached::GFFileInfoCached(const std::string& filePath, const GFParsedStream& s, int64_t date)
{
    present = true;
    path = filePath;
    modDate = date;
    kind = KindName(s.GetKind());
    GFParsedStreamImp* imp = s.GetImp();
    if (imp->IsKindOf(&kGFKindFont)) {
        FillFromFont(*this, GFFont(s));
    } else if (imp->IsKindOf(&kGFKindFontMMType1)) {
        GString ps;
        GFFontMMType1(s).GetPostScriptName(ps);
        names.push_back(ps.ToUTF8());
    } else if (imp->IsKindOf(&kGFKindCMap)) {
        GFCMap cm(s);
        std::string name;
        cm.GetName(name);
        names.push_back(name);
        writingMode = cm.GetWritingMode() == 1 ? 1 : 0;
    }
}

// The kind stored is the member's own, not that of the collection, so members are found by the
// ordinary font kinds. They all share one path, and collectionIndex tells them apart.
GFFileInfoCached::GFFileInfoCached(const std::string& filePath, const GFFontCollection& collection, int32_t index,
                                   int64_t date)
{
    present = true;
    path = filePath;
    collectionIndex = index;
    modDate = date;
    GFFont f = collection.GetFont(index);
    kind = KindName(f.GetKind());
    FillFromFont(*this, f);
    // A member is CID-keyed only as a CFF font.
    isCIDFont = f.GetImp()->IsKindOf(&kGFKindFontCFF) && isCIDFont;
}

bool GFFileInfo::IsSimpleFont() const
{
    return kind == "FontTrueType" || kind == "FontCFF" || kind == "FontOTFCFF" || (kind == "FontType1" && !isCIDFont);
}

bool GFFileInfo::IsUnicodeCMap() const
{
    // Only the first name is tested, and in its raw form, since normalising would remove the
    // hyphens searched for. "UniGB-UCS2-H" matches; "Identity-H" does not.
    return !names.empty() &&
           (names[0].find("-UCS2-") != std::string::npos || names[0].find("-UTF16-") != std::string::npos);
}

bool GFFileInfo::IsEmbeddable(int32_t use) const { return !hasFSType || GFIsEmbeddingAllowed(int32_t(fsType), use); }

// Appends the records of one file to out: one for a plain file, one per member for a collection.
// An error ends the work silently, and members appended before it stay. A file that gives no
// record is unknown to the registry, so a later scan that reaches it tries to parse it again.
void GFCollectFileInfos(const std::string& path, std::vector<GFFileInfoRef>& out, GFFontFileIterator* producer)
{
    try {
        std::error_code ec;
        // With a producer, the caller has already settled through Classify what the path is; the
        // file system is asked only without one.
        if (!producer && !std::filesystem::is_regular_file(path, ec))
            return;
        // Taken before parsing: if the file changes while it is being read, its new date is later
        // than the one stored and IsModified notices.
        int64_t date = producer ? producer->GetModificationDate(path) : FileDate(path);
        GFParsedStream s(PathOf(path));
        if (s.GetImp()->IsKindOf(&kGFKindFontCollection)) {
            GFFontCollection c(s);
            for (int32_t i = 0; i < c.GetCount(); ++i) {
                auto r = std::make_shared<GFFileInfoCached>(path, c, i, date);
                r->producer = producer;
                out.push_back(r);
            }
            return;
        }
        auto r = std::make_shared<GFFileInfoCached>(path, s, date);
        r->producer = producer;
        out.push_back(r);
    } catch (const GException&) {
    }
}

// ---------------------------------------------------------------------------
// Cache text

namespace {
std::string Escape(const std::string& s)
{
    // Line ends must not survive in a value, because a cache entry has to stay on one line for
    // ReadCacheDict.
    std::string o;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\')
            o += "\\\\";
        else if (c == '"')
            o += "\\\"";
        else if (c == '\t')
            o += "\\t";
        else if (c == '\n' || c == '\r') {
            o += "\\n";
            // Two different line-end characters in a row are one line end: "\r\n" becomes a single
            // \n escape, while "\n\n" becomes two. Reading back therefore gives '\n' where the
            // value held "\r\n" or '\r'.
            if (i + 1 < s.size() && (s[i + 1] == '\n' || s[i + 1] == '\r') && s[i + 1] != c)
                ++i;
        } else
            o += c;
    }
    return o;
}

// One quoted text from position p; false when the line does not hold one.
bool Quoted(std::string_view line, size_t& p, std::string& out)
{
    // On success p ends just past the closing quote, where ReadCacheDict expects the separating
    // space.
    out.clear();
    if (p >= line.size() || line[p] != '"')
        return false;
    for (++p; p < line.size(); ++p) {
        // The run up to the next quote or escape is copied at once.
        size_t stop = line.find_first_of("\"\\", p);
        if (stop == std::string::npos)
            break;
        out.append(line.data() + p, stop - p);
        p = stop;
        if (line[p] == '"') {
            ++p;
            return true;
        }
        if (p + 1 < line.size()) {
            char n = line[++p];
            // Any character other than t or n stands for itself, which covers the escaped
            // backslash and the escaped quote.
            out += n == 't' ? '\t' : n == 'n' ? '\n' : n;
        } else {
            out += '\\';
        }
    }
    return false;
}
}  // namespace

void GFWriteCacheDict(const std::vector<std::pair<std::string, std::string>>& dict, std::string& out)
{
    // The text is appended, so header and records can be built up in one string. The reader strips
    // the '\r' of each line end again.
    out += "#BEGINDICT\r\n";
    for (const auto& [k, v] : dict)
        out += "\"" + Escape(k) + "\" \"" + Escape(v) + "\"\r\n";
    out += "#ENDDICT\r\n";
}

namespace {
// The lines of a cache text held whole, split where std::getline splits a stream ('\n' ends a
// line; a last line without one counts when it is not empty), read in place.
class TextLines {
public:
    // Only a view is kept: the text must outlive this object and the lines it hands out.
    explicit TextLines(std::string_view text) : text_(text) {}
    bool Next(std::string_view& line)
    {
        if (pos_ >= text_.size())
            return false;
        const size_t end = text_.find('\n', pos_);
        const size_t stop = end == std::string_view::npos ? text_.size() : end;
        line = text_.substr(pos_, stop - pos_);
        // Moving past the '\n' means a text that ends in one gives no extra empty line: "a\n" is
        // one line, "a\n\n" two.
        pos_ = end == std::string_view::npos ? text_.size() : end + 1;
        return true;
    }

private:
    std::string_view text_;
    size_t pos_ = 0;
};

// The lines of a cache text read from a stream.
class StreamLines {
public:
    explicit StreamLines(std::istream& in) : in_(in) {}
    bool Next(std::string_view& line)
    {
        if (!std::getline(in_, buffer_))
            return false;
        // The view points into buffer_, so it holds only until the next call.
        line = buffer_;
        return true;
    }

private:
    std::istream& in_;
    std::string buffer_;
};

// Reads the next dictionary of the cache text into dict: 1 when it was read to
// its end line, 0 at the end of the text before any dictionary began, -1 when
// it is malformed or cut off (dict then holds the entries read before that).
template <class Lines>
int ReadCacheDict(Lines& in, std::map<std::string, std::string>& dict)
{
    dict.clear();
    std::string_view line;
    bool inDict = false;
    while (in.Next(line)) {
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!inDict) {
            // Blank lines may stand between dictionaries; any other text there is malformed.
            if (line == "#BEGINDICT")
                inDict = true;
            else if (!line.empty())
                return -1;
            continue;
        }
        // Any line starting with '#' and at least two characters long closes the dictionary, not
        // just the end marker. Entry lines start with a quote, so the two cannot be confused.
        if (line.size() >= 2 && line[0] == '#')
            return 1;
        size_t p = 0;
        std::string k, v;
        // An entry is two quoted texts with exactly one space between them, and ++p steps over
        // that space before the second is read. Text after the second closing quote is ignored. A
        // dictionary may hold kMaxDictEntries entries; a further line makes it malformed.
        if (!Quoted(line, p, k) || p >= line.size() || line[p] != ' ' || !Quoted(line, ++p, v) ||
            dict.size() >= kMaxDictEntries)
            return -1;
        // A repeated key keeps its last value, though it counts towards the bound once.
        dict.insert_or_assign(std::move(k), std::move(v));
    }
    return inDict ? -1 : 0;
}

bool HeaderAccepted(const std::map<std::string, std::string>& dict)
{
    auto it = dict.find("FontInfoCacheVersion");
    // Must agree with the number WriteCacheHeader writes. Raising both together makes OpenCache
    // refuse older caches, so the files are parsed afresh.
    return it != dict.end() && std::atoi(it->second.c_str()) == 4;
}
}  // namespace

bool GFReadCacheText(const std::string& text, std::vector<std::map<std::string, std::string>>& out)
{
    out.clear();
    TextLines in(text);
    std::map<std::string, std::string> dict;
    // The header's entries count even when its dictionary is damaged.
    int r = ReadCacheDict(in, dict);
    // An empty text counts as whole but gives no dictionaries, which OpenCache treats as having no
    // cache.
    if (r == 0)
        return true;
    // The moved-from dict can be used again because ReadCacheDict clears it first.
    out.push_back(std::move(dict));
    // A header cut short by a damaged line ends at that line; the records after it are read.
    const bool headerDamaged = r == -1;
    if (headerDamaged)
        r = 1;
    while (r == 1 && out.size() < kMaxCacheDicts) {
        // A damaged or cut-off record ends the reading and is left out, so
        // that its file is parsed again.
        r = ReadCacheDict(in, dict);
        if (r == 1)
            out.push_back(std::move(dict));
    }
    return r != -1 && !headerDamaged;
}

void GFFileManager::WriteCacheHeader(std::string& out) { GFWriteCacheDict({{"FontInfoCacheVersion", "4"}}, out); }

bool GFFileManager::ReadCacheHeader(std::istream& in)
{
    std::map<std::string, std::string> dict;
    StreamLines lines(in);
    // A damaged header is accepted as long as its version entry was read before the damage, as in
    // GFReadCacheText.
    return ReadCacheDict(lines, dict) != 0 && HeaderAccepted(dict);
}

void GFFileManager::WriteCacheRecord(std::string& out, const GFFileInfoCached& record)
{
    std::vector<std::pair<std::string, std::string>> dict;
    record.WriteTo(dict);
    GFWriteCacheDict(dict, out);
}

bool GFFileManager::ParseCacheRecord(std::istream& in, GFFileInfoRef& out)
{
    std::map<std::string, std::string> dict;
    StreamLines lines(in);
    // out is touched only after a complete record has been read.
    if (ReadCacheDict(lines, dict) != 1)
        return false;
    out = std::make_shared<GFFileInfoCached>();
    out->ReadFrom(dict);
    return true;
}

// ---------------------------------------------------------------------------
// The registry

GFFileManager::GFFileManager() = default;

GFFileManager::GFFileManager(const GPathName& cachePath) : cachePath_(cachePath.GetFileSystemPath())
{
    modifiedCheckDone_ = false;
    // Without a usable cache the registry starts empty and its records come from files just
    // parsed, so there is no stored date to compare yet. ScanStep clears the flag when it meets a
    // known file.
    if (!OpenCache())
        modifiedCheckDone_ = true;
    else
        GIdleTimeClient::Register(this);
}

GFFileManager::~GFFileManager() { WriteCache(); }

bool GFFileManager::OpenCache()
{
    cacheRecords_.reset();
    std::error_code ec;
    if (cachePath_.empty() || !std::filesystem::is_regular_file(cachePath_, ec))
        return false;
    // The size is checked before memory is set aside; the loop below checks again as it reads.
    auto size = std::filesystem::file_size(cachePath_, ec);
    if (ec || size > kMaxCacheBytes)
        return false;
    // Read in blocks to its end (its size may have changed since it was asked).
    // A file grown past the bound meanwhile, or one that cannot be read, is not taken.
    std::string text;
    if (std::FILE* f = std::fopen(cachePath_.c_str(), "rb")) {
        text.resize(size_t(size));
        size_t got = 0;
        for (;;) {
            // A full buffer is enlarged so that fread has room to report the end with 0. For a
            // file of unchanged size, the first read usually takes it all and the second returns
            // nothing.
            if (got == text.size())
                text.resize(text.size() + 65536);
            const size_t n = std::fread(text.data() + got, 1, text.size() - got, f);
            got += n;
            if (n == 0 || got > kMaxCacheBytes)
                break;
        }
        const bool bad = std::ferror(f) != 0 || got > kMaxCacheBytes;
        std::fclose(f);
        if (bad)
            return false;
        text.resize(got);
    }
    auto dicts = std::make_unique<std::vector<std::map<std::string, std::string>>>();
    const bool whole = GFReadCacheText(text, *dicts);
    if (dicts->empty())
        return false;
    if (!HeaderAccepted((*dicts)[0]))
        return false;
    // A damaged cache is written again, even when no file it lists has changed.
    if (!whole)
        dirty_ = true;
    cacheRecords_ = std::move(dicts);
    // Entry 0 is the header; the records start at 1.
    cacheNext_ = 1;
    return true;
}

void GFFileManager::AddFolder(const GPathName& path)
{
    if (path.GetFileSystemPath() == cachePath_)
        return;
    auto it = std::make_shared<GFFolderIterator>(path);
    folders_.push_back(it);
    // The pending list holds bare pointers, while folders_ keeps the iterators alive. An iterator
    // must not leave folders_ while it is still pending or named as a record's producer.
    pendingIterators_.push_back(it.get());
    GIdleTimeClient::Register(this);
}

void GFFileManager::AddIterator(std::unique_ptr<GFFontFileIterator> iterator)
{
    if (!iterator)
        return;
    std::shared_ptr<GFFontFileIterator> shared(iterator.release());
    iterators_.push_back(shared);
    pendingIterators_.push_back(shared.get());
    GIdleTimeClient::Register(this);
}

namespace {
GFFilePathKey PathKey(const std::string& path) { return GFFilePathKey{path, GPathName::HashOfFileSystemPath(path)}; }
}  // namespace

// Files a record under each of its names and once under its path. With the names "Arial" and
// "ArialMT", both byName_["arial"] and byName_["arialmt"] lead to the same record.
void GFFileManager::AddInfo(const GFFileInfoRef& r, bool markDirty)
{
    for (const std::string& n : r->names)
        if (!n.empty())
            byName_[GFNormalizeFontName(n)][r->kind].push_back(r);
    auto& list = byPath_[r->path];
    // An empty list means the path is new. The further members of a collection share the path and
    // must not enter pathOrder_ or the table a second time.
    if (list.empty()) {
        pathOrder_.push_back(r->path);
        if (pathTableBuilt_)
            pathTable_.Insert(PathKey(r->path), 0);
    }
    list.push_back(r);
    // Records from the cache come with false: they are already on disk and give no reason to write
    // it again.
    if (markDirty)
        dirty_ = true;
}

void GFFileManager::BuildPathTable()
{
    if (pathTableBuilt_)
        return;
    // No path has left the registry yet (a removal builds the table first), so the files in
    // pathOrder_ are the table's insertions in their order.
    for (const std::string& p : pathOrder_)
        pathTable_.Insert(PathKey(p), 0);
    pathTableBuilt_ = true;
}

void GFFileManager::RemoveFile(const std::string& path)
{
    // The table must exist before a path leaves, since its slot order depends on the insertions
    // and removals it went through. The path passed in must not refer to a string held by the
    // registry, because the erasures below would destroy it while it is still needed.
    BuildPathTable();
    for (auto n = byName_.begin(); n != byName_.end();) {
        for (auto k = n->second.begin(); k != n->second.end();) {
            auto& v = k->second;
            v.erase(std::remove_if(v.begin(), v.end(), [&](const GFFileInfoRef& r) { return r->path == path; }),
                    v.end());
            // Emptied lists, and then emptied names, are erased so that a list found by
            // GetInfoList holds at least one record.
            k = v.empty() ? n->second.erase(k) : std::next(k);
        }
        n = n->second.empty() ? byName_.erase(n) : std::next(n);
    }
    byPath_.erase(path);
    pathTable_.Remove(PathKey(path));
    pathOrder_.erase(std::remove(pathOrder_.begin(), pathOrder_.end(), path), pathOrder_.end());
}

void GFFileManager::Rescan()
{
    listedFolders_.clear();
    pendingIterators_.clear();
    pendingPaths_.clear();
    pendingOwners_.clear();
    // Records are kept but marked absent until the new scan meets their file again. A file that
    // has gone thus stays registered but is not returned by lookups.
    for (auto& [p, list] : byPath_)
        for (auto& r : list) {
            r->SetPresent(false);
            r->SetProducer(nullptr);
        }
    modifiedCheckDone_ = false;
    // The scan takes from the back, so pushing in reverse restores the order of adding. As
    // iterators_ is pushed last, it is scanned ahead of the folders.
    for (auto it = folders_.rbegin(); it != folders_.rend(); ++it) {
        (*it)->Reset();
        pendingIterators_.push_back(it->get());
    }
    for (auto it = iterators_.rbegin(); it != iterators_.rend(); ++it) {
        (*it)->Reset();
        pendingIterators_.push_back(it->get());
    }
    GIdleTimeClient::Register(this);
}

bool GFFileManager::ReadCacheRecord()
{
    if (!cacheRecords_)
        return false;
    if (cacheNext_ >= cacheRecords_->size()) {
        cacheRecords_.reset();
        return false;
    }
    // The cache was read whole and bounded when it was opened, so a damaged
    // record cannot make the reading report progress for ever.
    auto r = std::make_shared<GFFileInfoCached>();
    // Moving on before the record is filed means each call uses up one entry, so repeated calls
    // come to an end.
    r->ReadFrom((*cacheRecords_)[cacheNext_++]);
    AddInfo(r, false);
    return true;
}

void GFFileManager::ReadAllCacheRecords()
{
    while (ReadCacheRecord()) {
    }
}

void GFFileManager::CatchUp()
{
    // The cache goes first: ScanStep parses a file only when its path is not yet known, so
    // scanning earlier would parse files the cache already describes.
    ReadAllCacheRecords();
    while (ScanStep()) {
    }
}

bool GFFileManager::ListFolderOnce(const std::string& path)
{
    // A folder reached again through a link, or past the walk's bound, is not listed.
    struct stat st {};
    if (stat(path.c_str(), &st) != 0 || listedFolders_.size() >= kMaxWalkedFolders)
        return false;
    return listedFolders_.insert({uint64_t(st.st_dev), uint64_t(st.st_ino)}).second;
}

// Takes at most one path from the iterator on top and then handles one pending path, so that idle
// time can be spent in small portions. The result tells whether anything is left.
bool GFFileManager::ScanStep()
{
    if (!pendingIterators_.empty()) {
        GFFontFileIterator* t = pendingIterators_.back();
        GPathName p;
        bool got = false;
        try {
            got = t->Next(p);
        } catch (const GException&) {
        }
        if (got) {
            pendingPaths_.push_back(p.GetFileSystemPath());
            pendingOwners_.push_back(t);
        } else {
            // An iterator that throws is dropped just like one that has finished, so it cannot
            // hold up the others.
            pendingIterators_.pop_back();
        }
    }
    if (!pendingPaths_.empty()) {
        std::string p = pendingPaths_.back();
        GFFontFileIterator* o = pendingOwners_.back();
        // Paths and owners are parallel stacks and must be pushed and popped together. Popping
        // before the work means that a path which throws is not tried again without end.
        pendingPaths_.pop_back();
        pendingOwners_.pop_back();
        try {
            std::error_code ec;
            int32_t cls = o                                         ? o->Classify(p)
                          : std::filesystem::is_regular_file(p, ec) ? 1
                          : std::filesystem::is_directory(p, ec)    ? 2
                                                                    : 0;
            // The cache file may lie inside a scanned folder and must not be taken for a font.
            if (cls == 1 && p != cachePath_) {
                auto it = byPath_.find(p);
                if (it != byPath_.end()) {
                    for (auto r = it->second.rbegin(); r != it->second.rend(); ++r) {
                        (*r)->SetPresent(true);
                        (*r)->SetProducer(o);
                    }
                    // Records coming from the cache have only now become present, and IsModified
                    // looks at present records alone, so a new check is due.
                    modifiedCheckDone_ = false;
                } else {
                    std::vector<GFFileInfoRef> records;
                    GFCollectFileInfos(p, records, o);
                    for (auto& r : records)
                        AddInfo(r, true);
                }
            } else if (cls == 2 && ListFolderOnce(p)) {
                // The error code covers opening the folder only; moving to the next entry can
                // still throw, which is why filesystem_error is caught below.
                for (const auto& e : std::filesystem::directory_iterator(
                         p, std::filesystem::directory_options::skip_permission_denied, ec))
                    if (e.path().string() != cachePath_) {
                        pendingPaths_.push_back(e.path().string());
                        // Entries inherit the owner of their folder, so the same producer
                        // classifies them and dates them.
                        pendingOwners_.push_back(o);
                    }
            }
        } catch (const GException&) {
        } catch (const std::filesystem::filesystem_error&) {
        }
    }
    return !pendingIterators_.empty() || !pendingPaths_.empty();
}

bool GFFileManager::RecheckModifiedFiles()
{
    if (modifiedCheckDone_)
        return false;
    // Set before the work, as the CatchUp below may meet known files and ask for another check;
    // setting it afterwards would wipe out that request.
    modifiedCheckDone_ = true;
    // Every file is checked (at most one note a file); the order of the checks changes nothing,
    // so the table's order is taken only when some file has changed.
    std::unordered_map<std::string, GFFontFileIterator*> changed;
    for (const std::string& p : pathOrder_)
        for (auto& r : byPath_[p])
            if (r->IsModified()) {
                // One changed record is enough, since the file is parsed again as a whole.
                changed.emplace(p, r->GetProducer());
                break;
            }
    if (changed.empty())
        return false;
    // The changed files in table order, as the cache lists them.
    BuildPathTable();
    // Copied out before anything is removed, because RemoveFile alters the table being walked.
    std::vector<std::pair<std::string, GFFontFileIterator*>> noted;
    for (int32_t slot = 0; slot < pathTable_.GetSize() && noted.size() < changed.size(); ++slot) {
        if (!pathTable_.IsOccupied(slot))
            continue;
        const std::string& p = pathTable_.KeyAt(slot).path;
        auto c = changed.find(p);
        if (c != changed.end())
            noted.emplace_back(p, c->second);
    }
    // Pushed in reverse onto the pending stack, so the file first in table order is parsed first.
    for (auto it = noted.rbegin(); it != noted.rend(); ++it) {
        RemoveFile(it->first);
        pendingPaths_.push_back(it->first);
        pendingOwners_.push_back(it->second);
    }
    CatchUp();
    return true;
}

bool GFFileManager::WriteCache()
{
    // Nothing changed and the cache is there: nothing to write. A registry without its cache
    // file writes one even when it holds nothing (an empty folder), so the next start finds
    // the cache instead of regenerating it and warning that it could not be written.
    struct stat st;
    if (cachePath_.empty() || (!dirty_ && ::stat(cachePath_.c_str(), &st) == 0))
        return true;
    cacheRecords_.reset();
    std::string text;
    WriteCacheHeader(text);
    // The files in table order, each file's records from the last to the first.
    BuildPathTable();
    for (int32_t slot = 0; slot < pathTable_.GetSize(); ++slot) {
        if (!pathTable_.IsOccupied(slot))
            continue;
        const auto& list = byPath_[pathTable_.KeyAt(slot).path];
        // Loading appends records in the order written, so a collection's members stand in reverse
        // order after a reload. Use collectionIndex, not the position, to identify a member.
        for (auto r = list.rbegin(); r != list.rend(); ++r)
            WriteCacheRecord(text, **r);
    }
    // Written beside the cache and renamed over it: a failed write leaves the
    // old cache in place.
    std::string temp = cachePath_ + ".tmp";
    {
        // The inner scope closes the stream before the rename takes place.
        std::ofstream f(temp, std::ios::binary | std::ios::trunc);
        if (!f)
            return false;
        f.write(text.data(), std::streamsize(text.size()));
        if (!f.good())
            return false;
    }
    if (std::rename(temp.c_str(), cachePath_.c_str()) != 0) {
        std::remove(temp.c_str());
        return false;
    }
    // Cleared only once the new cache is in place, so after a failure the next call tries again.
    dirty_ = false;
    return true;
}

bool GFFileManager::Update()
{
    // Order matters here: Rescan marks all records absent, the cached ones are loaded before the
    // scan can look for them, the scan marks what it finds, and only present records can then be
    // checked for changes.
    Rescan();
    ReadAllCacheRecords();
    while (ScanStep()) {
    }
    RecheckModifiedFiles();
    return WriteCache();
}

bool GFFileManager::OnIdle()
{
    if (ReadCacheRecord())
        return true;
    if (ScanStep())
        return true;
    // A failed write returns true, like a step that leaves more to do. Changed dates are not
    // rechecked here; that is left to Update, the lookups and the registry iterators.
    return !WriteCache();
}

// Expects a name already passed through GFNormalizeFontName. The pointer leads into byName_, so
// adding or removing records can make it invalid.
const std::vector<GFFileInfoRef>* GFFileManager::GetInfoList(const std::string& normalised,
                                                             const std::string& kind) const
{
    auto n = byName_.find(normalised);
    if (n == byName_.end())
        return nullptr;
    auto k = n->second.find(kind);
    return k == n->second.end() ? nullptr : &k->second;
}

GFFileInfoRef GFFileManager::FindPresentInfo(const std::string& normalised, const std::string& kind, int32_t allowCID)
{
    if (const auto* list = GetInfoList(normalised, kind))
        for (const auto& r : *list)
            if (r->IsPresent() && (allowCID == 1 || !r->IsCIDFont()))
                return r;
    return nullptr;
}

GFFileInfoRef GFFileManager::FindCurrentInfo(const std::string& normalised, const std::string& kind, int32_t allowCID)
{
    CatchUp();
    GFFileInfoRef r = FindPresentInfo(normalised, kind, allowCID);
    // A miss may be due to a file that changed since it was cached and now carries this name, so
    // the changed files are parsed before giving up.
    if (!r && RecheckModifiedFiles())
        r = FindPresentInfo(normalised, kind, allowCID);
    // A file changed since its record was made is parsed again.
    for (int32_t guard = 0; r && r->IsModified() && guard < 1000; ++guard) {
        std::string p = r->GetPath();
        GFFontFileIterator* o = r->GetProducer();
        RemoveFile(p);
        pendingPaths_.push_back(p);
        pendingOwners_.push_back(o);
        CatchUp();
        r = FindPresentInfo(normalised, kind, allowCID);
    }
    return r;
}

bool GFFileManager::FindInfoOfKind(const std::string& name, const std::string& kind, GFFileInfoRef& out,
                                   int32_t allowCID)
{
    // Cleared first, so that a failed lookup leaves out null; an exception counts as not found.
    out.reset();
    try {
        out = FindCurrentInfo(GFNormalizeFontName(name), kind, allowCID);
    } catch (const GException&) {
    }
    return out != nullptr;
}

bool GFFileManager::FindInfo(const std::string& name, const std::string& kind, GFFileInfoRef& out, int32_t allowCID)
{
    // The order is the preference: when a Type 1 and a TrueType font share a name, the Type 1 font
    // is returned.
    static const std::vector<std::string> kFont = {"FontType1", "FontOTFCFF", "FontTrueType", "FontCFF", "Font"};
    static const std::vector<std::string> kCMap = {"CMapCID", "CMapUnicode", "CMap"};
    std::vector<std::string> kinds;
    if (kind == "Font")
        kinds = kFont;
    else if (kind == "CMap")
        kinds = kCMap;
    else if (kind == "Unknown") {
        kinds = kFont;
        kinds.insert(kinds.end(), kCMap.begin(), kCMap.end());
        kinds.push_back("FontMMType1");
        kinds.push_back("FontCollection");
    } else
        kinds = {kind};
    for (const std::string& k : kinds)
        if (FindInfoOfKind(name, k, out, allowCID))
            return true;
    return false;
}

bool GFFileManager::FindInfo(const std::string& name, GFKindTag kind, GFFileInfoRef& out, int32_t allowCID)
{
    // A null tag becomes "Unknown" and so searches fonts, CMaps and the two remaining kinds in
    // turn.
    return FindInfo(name, std::string(KindName(kind)), out, allowCID);
}

bool GFFileManager::Contains(const GFFileInfoRef& record) const
{
    auto it = byPath_.find(record->GetPath());
    // Compares the pointers, not the contents: a record replaced when its file was parsed again is
    // no longer contained, even if its fields are the same.
    return it != byPath_.end() && std::find(it->second.rbegin(), it->second.rend(), record) != it->second.rend();
}

std::vector<GFFileInfoRef> GFFileManager::GetAllRecords() const
{
    std::vector<GFFileInfoRef> out;
    // Files come in the order they were registered, and records of files marked absent are
    // included.
    for (const std::string& p : pathOrder_) {
        auto it = byPath_.find(p);
        if (it != byPath_.end())
            out.insert(out.end(), it->second.begin(), it->second.end());
    }
    return out;
}

// ---------------------------------------------------------------------------
// Registry iterators

void GFFileManagerIterator::Refresh(GFFileManager& m)
{
    // The same steps as Update but without writing the cache, so changes found here wait for a
    // later WriteCache.
    m.Rescan();
    m.ReadAllCacheRecords();
    m.CatchUp();
    m.RecheckModifiedFiles();
}

bool GFFileManagerIterator::Next()
{
    // size_t(-1) is the position before the first record, so Next must be called once before a
    // record is read.
    index_ = index_ == size_t(-1) ? 0 : index_ + 1;
    return index_ < list_.size();
}

GFFileManagerIteratorAll::GFFileManagerIteratorAll(GFFileManager& m)
{
    Refresh(m);
    const auto& byPath = ByPath(m);
    for (const std::string& p : PathOrder(m)) {
        auto it = byPath.find(p);
        if (it == byPath.end())
            continue;
        for (const GFFileInfoRef& r : it->second)
            if (r->GetPresentFlag() && !r->names.empty())
                list_.push_back(r);
    }
}

GFFileManagerIteratorUnique::GFFileManagerIteratorUnique(GFFileManager& m)
{
    Refresh(m);
    for (const auto& [name, kinds] : ByName(m))
        for (const auto& [kind, records] : kinds) {
            (void)kind;
            // At most one record is taken for each name and kind, the first one present.
            auto first = std::find_if(records.begin(), records.end(),
                                      [](const GFFileInfoRef& r) { return r->GetPresentFlag(); });
            // A record filed under several names is listed only under its first: with "Arial" and
            // "ArialMT" it is taken at "arial" and passed over at "arialmt".
            if (first != records.end() && !(*first)->names.empty() && GFNormalizeFontName((*first)->names[0]) == name)
                list_.push_back(*first);
        }
}
