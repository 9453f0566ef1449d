/*
 * Turns font entries into byte records and back, and answers questions about an entry from its
 * stored fields. A record is a fixed sequence of tagged little-endian fields; the two read
 * constructors walk it through ReadBase and a layout-specific tail, then AfterRead normalises the
 * result, while Write emits the framed layout in the same order. The read helpers return true on
 * failure, so chains joined with || stop at the first bad field. Paths, the QX font, the
 * PostScript name and the side CMap are worked out on demand, and several results are cached in
 * the entry. Changes to stored fields go through MarkChanged so that the owning directory is
 * flagged.
 */
#include "fontdb/FontEntry.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "fontdb/FontDirDatabase.h"
#include "fontdb/QxFontFile.h"
#include "fontdb/fontdb.h"
#include "reuse/pfs_path.h"

const char* const kCIDCharsetName = "QX4864";

namespace {

constexpr size_t kMaxField = 0xFFFF;

void PutU16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}

void PutU32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Checks that the tag byte and size further bytes are present, without moving the cursor. Callers
// advance only after success, so a failed field leaves cursor and remaining where they were.
bool ReadTag(const uint8_t*& cursor, size_t& remaining, char tag, size_t size)
{
    if (remaining < 1 + size || cursor[0] != static_cast<uint8_t>(tag))
        return false;
    return true;
}

}  // namespace

uint16_t readRawShort(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t readRawLong(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

// Keeps the low 16 bits only. readPayloadShort returns them unsigned, so -1 is stored as FF FF and
// comes back as 65535. A null out just reports the three bytes the field would take.
size_t writePayloadShort(std::vector<uint8_t>* out, int32_t value)
{
    if (out) {
        out->push_back('I');
        PutU16(*out, static_cast<uint32_t>(value) & 0xFFFF);
    }
    return 3;
}

size_t writePayloadLong(std::vector<uint8_t>* out, int32_t value)
{
    if (out) {
        out->push_back('L');
        PutU32(*out, static_cast<uint32_t>(value));
    }
    return 5;
}

size_t writePayloadString(std::vector<uint8_t>* out, const std::string& value)
{
    // The length prefix has 16 bits, so longer text is cut to 65535 bytes to keep prefix and data
    // in step.
    const size_t n = value.size() > kMaxField ? kMaxField : value.size();
    if (out) {
        out->push_back('S');
        PutU16(*out, static_cast<uint32_t>(n));
        out->insert(out->end(), value.begin(), value.begin() + static_cast<std::ptrdiff_t>(n));
    }
    return 3 + n;
}

bool readPayloadShort(const uint8_t*& cursor, size_t& remaining, int32_t* value)
{
    if (!ReadTag(cursor, remaining, 'I', 2))
        return true;
    *value = readRawShort(cursor + 1);
    cursor += 3;
    remaining -= 3;
    return false;
}

bool readPayloadLong(const uint8_t*& cursor, size_t& remaining, int32_t* value)
{
    if (!ReadTag(cursor, remaining, 'L', 4))
        return true;
    *value = static_cast<int32_t>(readRawLong(cursor + 1));
    cursor += 5;
    remaining -= 5;
    return false;
}

bool readPayloadString(const uint8_t*& cursor, size_t& remaining, std::string* value)
{
    if (!ReadTag(cursor, remaining, 'S', 2))
        return true;
    const size_t n = readRawShort(cursor + 1);
    // ReadTag has already proved that three bytes are there, so this subtraction cannot wrap.
    // Comparing this way also avoids moving the cursor past the end on a bad length.
    if (remaining - 3 < n)
        return true;
    value->assign(reinterpret_cast<const char*>(cursor + 3), n);
    cursor += 3 + n;
    remaining -= 3 + n;
    return false;
}

// Accepts QS or QU in either case, digits, then .fnt, and returns a negative number for the U
// form: "QU123.fnt" gives -123. Zero means the name does not fit, so a file numbered 0 cannot be
// told from a failure.
int32_t parseQxFileNumber(const std::string& fileName)
{
    const size_t n = fileName.size();
    if (n < 7)
        return 0;
    const char q = fileName[0], k = fileName[1];
    if (q != 'Q' && q != 'q')
        return 0;
    if (k != 'S' && k != 's' && k != 'U' && k != 'u')
        return 0;
    size_t i = 2;
    int64_t value = 0;
    while (i < n && std::isdigit(static_cast<unsigned char>(fileName[i]))) {
        value = value * 10 + (fileName[i] - '0');
        // Tested after each digit, so the 64-bit accumulator stays far from overflow however many
        // digits follow.
        if (value > 0x7FFFFFFF)
            return 0;
        ++i;
    }
    // Needs at least one digit and exactly four characters after the digits, so "QS12a.fnt" is
    // refused.
    if (i == 2 || n - i != 4 || Lower(fileName.substr(i)) != ".fnt")
        return 0;
    return static_cast<int32_t>(k == 'U' || k == 'u' ? -value : value);
}

// Case-sensitive, and digits must run to the end: "QX256" gives 256, "QX256a" gives 0. "QX0" also
// gives 0, which is why WellFormedCharset tests for it separately.
int32_t parseQxCharsetName(const std::string& text)
{
    if (text.size() < 3 || text[0] != 'Q' || text[1] != 'X')
        return 0;
    int64_t value = 0;
    for (size_t i = 2; i < text.size(); ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return 0;
        value = value * 10 + (text[i] - '0');
        if (value > 0x7FFFFFFF)
            return 0;
    }
    return static_cast<int32_t>(value);
}

std::string trimBlanks(const std::string& text)
{
    const size_t a = text.find_first_not_of(' ');
    if (a == std::string::npos)
        return "";
    const size_t b = text.find_last_not_of(' ');
    return text.substr(a, b - a + 1);
}

// Removes six capitals and a plus sign, the tag PDF puts before subset font names, as often as it
// occurs: "ABCDEF+GHIJKL+Sans" becomes "Sans". The size test in the loop keeps text[6] in range
// after each erase.
void stripSubsetPrefix(std::string& text)
{
    while (text.size() > 6 && text[6] == '+') {
        bool upper = true;
        for (int i = 0; i < 6; ++i)
            if (text[i] < 'A' || text[i] > 'Z')
                upper = false;
        if (!upper)
            break;
        text.erase(0, 7);
    }
}

FontEntry::FontEntry() = default;

// The read methods return true on failure, hence the inversion. A failed entry still exists with
// valid at 0 and perhaps some fields filled, so callers must test valid.
FontEntry::FontEntry(const uint8_t*& cursor, size_t& remaining) { valid = ReadOld(cursor, remaining) ? 0 : 1; }

FontEntry::FontEntry(const uint8_t*& cursor, size_t& remaining, int32_t version)
{
    valid = ReadFramed(cursor, remaining, version) ? 0 : 1;
}

FontEntry::~FontEntry() = default;

// Deletes the object when the count reaches zero, so a counted entry must live on the heap and
// must not be touched by the caller after its last Release.
void FontEntry::Release()
{
    if (--refCount <= 0)
        delete this;
}

bool FontEntry::ReadBase(const uint8_t*& c, size_t& r)
{
    // The order here is the record format and must match the first 21 fields of Write. Evaluation
    // stops at the first failure, leaving earlier fields assigned and the cursor at the field that
    // failed.
    return readPayloadString(c, r, &name) || readPayloadString(c, r, &filePath) || readPayloadShort(c, r, &typeCode) ||
           readPayloadLong(c, r, &fileTime) || readPayloadString(c, r, &fileDigest) ||
           readPayloadLong(c, r, &fileSize) || readPayloadString(c, r, &metricsPath) ||
           readPayloadShort(c, r, &metricsKind) || readPayloadLong(c, r, &metricsTime) ||
           readPayloadString(c, r, &metricsDigest) || readPayloadLong(c, r, &metricsSize) ||
           readPayloadString(c, r, &postScriptName) || readPayloadString(c, r, &vendor) ||
           readPayloadString(c, r, &family) || readPayloadString(c, r, &styleText) ||
           readPayloadString(c, r, &variantText) || readPayloadShort(c, r, &nameIndex) ||
           readPayloadShort(c, r, &keepFlag) || readPayloadShort(c, r, &active) || readPayloadString(c, r, &features) ||
           readPayloadString(c, r, &extraCode);
}

namespace {
// A character-set name as entries are given them: "QX" and a decimal number.
bool WellFormedCharset(const std::string& text)
{
    // Twelve characters are "QX" plus ten digits, enough for the largest value the parser accepts,
    // 2147483647.
    if (text.size() < 3 || text.size() > 12 || text.compare(0, 2, "QX") != 0)
        return false;
    for (size_t i = 2; i < text.size(); ++i)
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return false;
    return text == "QX0" || parseQxCharsetName(text) > 0;
}
}  // namespace

bool FontEntry::AfterRead()
{
    vendor = trimBlanks(vendor);
    fileDigest = Lower(fileDigest);
    // Only kinds 2 and 3 carry metrics; for other kinds the metrics fields are reset so that stale
    // paths or digests do not survive a load.
    if (metricsKind == 2 || metricsKind == 3) {
        metricsDigest = Lower(metricsDigest);
    } else {
        metricsPath.clear();
        metricsKind = 0;
        metricsTime = 0;
        metricsDigest.clear();
        metricsSize = 0;
    }
    // Must run before the name check below, since it can replace charsetName according to
    // typeCode.
    FixCharset();
    // Mappings take the character set of their entry: a stored name of another form (a file
    // written by something else, or damaged) makes the entry damaged.
    return !WellFormedCharset(charsetName);
}

bool FontEntry::ReadOld(const uint8_t*& c, size_t& r)
{
    if (ReadBase(c, r))
        return true;
    // The type read by ReadBase decides what the next string means: these types store a registry
    // string and get the fixed CID character set, the others store the character-set name itself.
    if (typeCode == 2 || typeCode == 7 || typeCode == 8) {
        if (readPayloadString(c, r, &cidRegistry))
            return true;
        charsetName = kCIDCharsetName;
    } else if (readPayloadString(c, r, &charsetName)) {
        return true;
    }
    if (readPayloadString(c, r, &remark))
        return true;
    return AfterRead();
}

// The character-set name and remark come first in each framed version. Versions 1 and 2 add the
// registry string, 3 to 5 add the longer tail, and other versions end after the remark.
bool FontEntry::ReadFramed(const uint8_t*& c, size_t& r, int32_t v)
{
    if (ReadBase(c, r) || readPayloadString(c, r, &charsetName) || readPayloadString(c, r, &remark))
        return true;
    if (v == 1 || v == 2) {
        if (readPayloadString(c, r, &cidRegistry))
            return true;
        charsetName = kCIDCharsetName;
    } else if (v >= 3 && v <= 5) {
        // This field is consumed to stay aligned with the record; Write puts a zero in its place.
        int32_t ignored = 0;
        if (readPayloadString(c, r, &familyAgain) || readPayloadString(c, r, &fullStyle) ||
            readPayloadString(c, r, &opaque10) || opaque10.size() != 10 || readPayloadShort(c, r, &isType9) ||
            readPayloadShort(c, r, &ignored) || readPayloadShort(c, r, &embedding) ||
            readPayloadShort(c, r, &hasIndex) || readPayloadShort(c, r, &collectionIndex))
            return true;
    }
    return AfterRead();
}

bool FontEntry::Storable() const
{
    // Refuses text that writePayloadString would cut, so a stored record holds whole strings.
    // opaque10 is not listed because Write replaces it when its length is not ten.
    for (const std::string* s :
         {&name, &filePath, &fileDigest, &metricsPath, &metricsDigest, &postScriptName, &vendor, &family, &styleText,
          &variantText, &features, &extraCode, &charsetName, &remark, &cidRegistry, &familyAgain, &fullStyle})
        if (s->size() > kMaxField)
            return false;
    return valid != 0;
}

// Returns the record size, or 0 when the entry cannot be stored. With a null out it only measures,
// giving the same count as a real write, so a caller can learn the length first.
size_t FontEntry::Write(std::vector<uint8_t>* out, int32_t v) const
{
    if (!Storable())
        return 0;
    size_t n = 0;
    n += writePayloadString(out, name);
    n += writePayloadString(out, filePath);
    n += writePayloadShort(out, typeCode);
    n += writePayloadLong(out, fileTime);
    n += writePayloadString(out, fileDigest);
    n += writePayloadLong(out, fileSize);
    n += writePayloadString(out, metricsPath);
    n += writePayloadShort(out, metricsKind);
    n += writePayloadLong(out, metricsTime);
    n += writePayloadString(out, metricsDigest);
    n += writePayloadLong(out, metricsSize);
    n += writePayloadString(out, postScriptName);
    n += writePayloadString(out, vendor);
    n += writePayloadString(out, family);
    n += writePayloadString(out, styleText);
    n += writePayloadString(out, variantText);
    n += writePayloadShort(out, nameIndex);
    n += writePayloadShort(out, keepFlag);
    n += writePayloadShort(out, active);
    n += writePayloadString(out, features);
    n += writePayloadString(out, extraCode);
    n += writePayloadString(out, charsetName);
    n += writePayloadString(out, remark);
    if (v == 1 || v == 2) {
        n += writePayloadString(out, cidRegistry);
    } else if (v >= 3 && v <= 5) {
        n += writePayloadString(out, familyAgain);
        n += writePayloadString(out, fullStyle);
        // ReadFramed rejects other lengths, so ten zero bytes stand in when the entry has no such
        // field.
        n += writePayloadString(out, opaque10.size() == 10 ? opaque10 : std::string(10, '\0'));
        n += writePayloadShort(out, isType9);
        n += writePayloadShort(out, 0);
        n += writePayloadShort(out, embedding);
        n += writePayloadShort(out, hasIndex);
        n += writePayloadShort(out, collectionIndex);
    }
    return n;
}

// Brings isCID and charsetName into agreement with typeCode. The first group is not CID and swaps
// the CID name for QX256, the third is forced to CID, and for the rest the stored name decides.
void FontEntry::FixCharset()
{
    switch (typeCode) {
    case 0:
    case 1:
    case 3:
    case 11:
        isCID = 0;
        if (charsetName == kCIDCharsetName)
            charsetName = "QX256";
        break;
    case 4:
    case 5:
    case 6:
    case 9:
        isCID = charsetName == kCIDCharsetName ? 1 : 0;
        break;
    case 2:
    case 7:
    case 8:
    case 10:
    case 12:
        charsetName = kCIDCharsetName;
        isCID = 1;
        break;
    default:
        isCID = charsetName == kCIDCharsetName ? 1 : 0;
        break;
    }
}

void FontEntry::MarkChanged()
{
    if (directory)
        directory->changed = 1;
}

// Text fields are shortened by precision, so entries differing only beyond 9 vendor, 99 family or
// 49 style bytes share a key. Only the presence of variant text counts. For example, vendor "Foo",
// type 1, family "Sans", style "Bold", no variant and index 0 give "Foo-1-Sans-Bold-0-0".
std::string FontEntry::MappingKey() const
{
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*s-%d-%.*s-%.*s-%d-%d", 9, vendor.c_str(), static_cast<int>(typeCode), 99,
                  family.c_str(), 49, styleText.c_str(), variantText.empty() ? 0 : 1, static_cast<int>(nameIndex));
    std::string key = buf;
    if (key.size() > 255)
        key.resize(255);
    return key;
}

// Loads on first use and keeps ownership; the pointer dies with ReleaseFont or the entry. A failed
// load is not remembered, so the next call tries again.
QxFontFile* FontEntry::GetQxFontFile()
{
    if (typeCode == kFontTypeQx && !qxFont) {
        const std::string path = FullFontPath();
        if (!path.empty())
            qxFont = loadQxFontFile(path);
    }
    return qxFont.get();
}

void FontEntry::ReleaseFont()
{
    // A font without a file path could not be reopened by GetFont, so it is kept.
    if (!filePath.empty())
        font = GFFont();
    qxFont.reset();
}

const std::string& FontEntry::GetPostScriptName()
{
    if (postScriptName.empty() && typeCode == kFontTypeQx) {
        if (QxFontFile* qx = GetQxFontFile()) {
            postScriptName = qx->GetPostScriptName();
            // The name found is a stored field, so the directory is flagged for the new value.
            if (!postScriptName.empty())
                MarkChanged();
        }
    }
    return postScriptName;
}

// With Identity-H the two-byte codes are the CIDs themselves. Non-CID entries give a null pointer,
// which callers must allow for.
const char* FontEntry::GetCMapName() const { return isCID ? "Identity-H" : nullptr; }

std::string FontEntry::FullFontPath()
{
    if (filePath.empty())
        return "";
    char absolute[PFS_NAME_MAX];
    // A path that parses here to a nonempty result is returned as stored; otherwise it is joined
    // to the directory's folder. An empty return means there is no path or joining failed.
    if (FileNameParse(absolute, filePath.c_str(), nullptr, 7) == 0 && absolute[0])
        return filePath;
    if (!directory || directory->path.empty())
        return filePath;
    char out[PFS_NAME_MAX];
    if (FileNameParse(out, filePath.c_str(), directory->Folder().c_str(), 0) != 0)
        return "";
    return out;
}

// Null outputs are skipped. Each text buffer must hold PFS_NAME_MAX bytes, and metrics receives an
// empty string when the entry has none or its path cannot be built.
void FontEntry::GetFileInfo(int32_t* type, char* fontPath, int32_t* kind, char* metrics)
{
    if (type)
        *type = typeCode;
    if (fontPath) {
        const std::string full = FullFontPath();
        std::snprintf(fontPath, PFS_NAME_MAX, "%s", full.c_str());
    }
    if (kind)
        *kind = metricsKind;
    if (metrics) {
        metrics[0] = 0;
        if (metricsKind != 0 && !metricsPath.empty()) {
            char absolute[PFS_NAME_MAX];
            if ((FileNameParse(absolute, metricsPath.c_str(), nullptr, 7) == 0 && absolute[0]) || !directory ||
                directory->path.empty())
                std::snprintf(metrics, PFS_NAME_MAX, "%s", metricsPath.c_str());
            else if (FileNameParse(metrics, metricsPath.c_str(), directory->Folder().c_str(), 0) != 0)
                metrics[0] = 0;
        }
    }
}

int32_t FontEntry::GetFileClass() const
{
    switch (typeCode) {
    case 0:
    case 1:
        return 0;
    case 2: {
        if (filePath.size() >= 7 && Lower(filePath.substr(0, 7)) == "extract")
            return 2;
        return 1;
    }
    case 3:
    case 12:
        return 5;
    case 7:
    case 8:
        return 1;
    case 9:
    case 10:
        return 3;
    case 11:
        return 4;
    default:
        return 6;
    }
}

// The order of tests sets the priority when several bits are present: 0x000C gives 8 and 0x0208
// gives 512. The value 2 counts only when it stands alone, so 6 falls through to 4.
int32_t FontEntry::GetEmbeddingClass() const
{
    if (embedding == 2)
        return 2;
    if (embedding & 0x0200)
        return 512;
    if (embedding & 0x0008)
        return 8;
    if (embedding & 0x0004)
        return 4;
    return 0;
}

int32_t FontEntry::GetOriginClass()
{
    // A negative value means not yet worked out. UpdateActive resets it because the class of type
    // 2 depends on active.
    if (originClass >= 0)
        return originClass;
    int32_t c = 0;
    if (typeCode == 0) {
        const int32_t n = parseQxFileNumber(filePath);
        if (n >= 100000 && n <= 100299)
            c = 1;
        else if (n >= 100300 && n <= 100599)
            c = 2;
        else if (n >= 0 && n <= 9999)
            c = 3;
    } else if (typeCode == 2) {
        c = active && !keepFlag ? 4 : 0;
    } else if (typeCode == 7 || typeCode == 8) {
        c = 4;
    }
    originClass = c;
    return c;
}

void FontEntry::SetNameIndex(int32_t n)
{
    if (nameIndex != n) {
        nameIndex = n;
        MarkChanged();
    }
}

int32_t FontEntry::UpdateActive(int32_t candidate)
{
    originClass = -1;
    // Values above 1 are left as they are, whatever the candidate.
    if (active > 1)
        return active;
    int32_t value = active;
    if (typeCode == 0 || candidate == 0 || GetPostScriptName().empty()) {
        // A candidate is taken only if the directory finds no entry with this PostScript name and
        // type; when it finds one, the current value stays.
        value = 0;
    } else if (!(directory && directory->FindByPostScriptName(postScriptName, typeCode))) {
        value = candidate;
    }
    if (value != active) {
        active = value;
        MarkChanged();
    }
    return active;
}

GFCMapUnicode* FontEntry::GetToUnicodeCMap(bool reload)
{
    if (toUnicodeLoaded && !reload)
        return toUnicode.get();
    // Set before the search so that a missing or unreadable side file is remembered as well, and
    // later calls without reload do not touch the disk.
    toUnicodeLoaded = 1;
    toUnicode.reset();
    const std::string full = FullFontPath();
    if (full.empty())
        return nullptr;
    const size_t slash = full.rfind('/');
    // A dot counts as an extension only after the last slash: "/a.b/Sans.otf" and "/a.b/Sans" both
    // lead to "/a.b/Sans.cmap".
    const size_t dot = full.rfind('.');
    std::string side =
        (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? full.substr(0, dot) : full;
    side += ".cmap";
    FILE* probe = std::fopen(side.c_str(), "rb");
    if (!probe)
        return nullptr;
    std::fclose(probe);
    try {
        GPathName where;
        where.SetFileSystemPath(side);
        toUnicode = std::make_unique<GFCMapUnicode>(where);
    } catch (...) {
        toUnicode.reset();
    }
    return toUnicode.get();
}

int32_t FontEntry::GetCharsetNumber() const { return parseQxCharsetName(charsetName); }
