// Font entries made from fonts the font library opens, and the library font of an entry
// opened on demand.
#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "fontdb/FontDirDatabase.h"
#include "fontdb/FontEntryCreate.h"
#include "fontdb/FontNames.h"
#include "fontdb/QxCharsets.h"
#include "fontdb/QxFontFile.h"
#include "fontdb/GFFileManager.h"
#include "fontformats/GFException.h"
#include "fontformats/GFFontImp.h"
#include "fontformats/GFFontKinds.h"
#include "reuse/pfs_path.h"
#include "reuse/qx_file_utf8.h"
#include "reuse/reuse_misc.h"

namespace {

std::string Upper(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string Lower(std::string s)
{
    for (char& c : s)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string FileNameOf(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

GPathName PathOf(const std::string& p)
{
    GPathName n;
    n.SetFileSystemPath(p);
    return n;
}

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

}  // namespace

// Fills all three outputs or, if either the status or the digest cannot be had, clears all three,
// so an empty digest marks an unreadable file. Sizes beyond 31 bits are held at 0x7FFFFFFF.
void fileIdentity(const std::string& path, std::string* digest, int32_t* time, int32_t* size)
{
    char hex[33];
    QX_FileStatus st{};
    if (fileStatus(path.c_str(), &st) != 0 || md5FileHex(path.c_str(), hex) != 0) {
        digest->clear();
        *time = 0;
        *size = 0;
        return;
    }
    *digest = Lower(hex);
    *time = static_cast<int32_t>(st.modificationTime);
    *size = st.size > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(st.size);
}

// Reads the stream from where it stands to its end, so it must be handed over unread for the
// digest to cover all data. The digest is lower-case hex, the form fileIdentity gives, so the two
// can be compared.
void dataIdentity(GInStream& stream, std::string* digest, int32_t* size)
{
    MD5_CTX ctx;
    md5_init(&ctx);
    GBuffer block;
    int64_t total = 0;
    for (;;) {
        const int32_t n = stream.Read(block, 12288);
        if (n <= 0)
            break;
        md5_update(&ctx, block.GetData(), static_cast<size_t>(n));
        total += n;
    }
    unsigned char bytes[16];
    md5_final(bytes, &ctx);
    char hex[33];
    // Each call writes two digits and a terminator that the next call overwrites; the last
    // terminator lands in hex[32], which is why the buffer has 33 bytes.
    for (int i = 0; i < 16; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", bytes[i]);
    *digest = hex;
    *size = total > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<int32_t>(total);
}

bool fontDataIdentity(const GFFont& font, std::string* digest, int32_t* size)
{
    digest->clear();
    *size = 0;
    try {
        GInStream* data = nullptr;
        GFKindTag tag = nullptr;
        font.GetFontStream(data, tag);
        // The stream arrives as a raw pointer; taking ownership at once frees it on each way out,
        // including an exception while reading.
        std::unique_ptr<GInStream> owned(data);
        if (!owned)
            return false;
        dataIdentity(*owned, digest, size);
        return true;
    } catch (const GException&) {
        digest->clear();
        *size = 0;
        return false;
    }
}

namespace {

// The PostScript name an entry of the font takes: the name the embedding document gives the
// font (a PDF names its embedded programs by their /BaseFont, the name its readers show, which
// subset programs often lack or replace by a name of their own), else the program's own.
std::string EntryPostScriptName(const GFFont& font)
{
    if (!font.GetDocumentName().empty())
        return font.GetDocumentName();
    GString ps;
    font.GetPostScriptName(ps);
    return ps.ToUTF8();
}

}  // namespace

// Packs a weight of 0 to 7 into the low three bits and style flags above them, using both the name
// and the font's own flags. "ABCDEF+Sans-SemiBoldItalic" gives weight 4, italic 0x0010 and the
// non-display flag 0x0100, together 0x0114, before the font's own flags are added.
int32_t classifyFontStyle(const GFFont& font)
{
    std::string name = EntryPostScriptName(font);
    // Has to come before the upper-casing, since the prefix test relies on capitals: "abcdef+Sans"
    // would otherwise lose a part that is not a subset tag.
    stripSubsetPrefix(name);
    name = Upper(name);
    int32_t weight = 3;
    // The first matching row wins and words match anywhere in the name, so longer words must
    // precede those they contain: ULTRALIGHT before LIGHT, SEMIBOLD, EXTRABOLD and ULTRABOLD
    // before BOLD, and plain ULTRA last. Unused places in a row are null and skipped by the loop.
    static const struct {
        const char* words[5];
        int32_t weight;
    } kWeights[] = {{{"ULTRALIGHT"}, 0},
                    {{"THIN"}, 1},
                    {{"LIGHT"}, 2},
                    {{"BOOK", "NORMAL", "REGULAR", "ROMAN", "MEDIUM"}, 3},
                    {{"DEMI", "SEMIBOLD"}, 4},
                    {{"EXTRABOLD"}, 6},
                    {{"ULTRABOLD"}, 7},
                    {{"BOLD"}, 5},
                    {{"HEAVY"}, 6},
                    {{"BLACK", "ULTRA", "POSTER"}, 7}};
    bool found = false;
    for (const auto& rule : kWeights) {
        for (const char* w : rule.words)
            if (w && Contains(name, w))
                found = true;
        if (found) {
            weight = rule.weight;
            break;
        }
    }
    int32_t flags = weight;
    for (const char* w : {"OBLIQUE", "SLANTED", "ITALIC", "INCLINED", "KURSIV"})
        if (Contains(name, w))
            flags |= 0x0010;
    if (Contains(name, "OUTLINE"))
        flags |= 0x0040;
    if (Contains(name, "SERIF"))
        flags |= 0x0008;
    // Exactly one of these two bits is set, so the result is nonzero even for weight 0.
    flags |= Contains(name, "HEAD") || Contains(name, "DISPLAY") ? 0x0200 : 0x0100;
    if (font.IsFixedPitch())
        flags |= 0x0080;
    if (font.IsItalic())
        flags |= 0x0010;
    if (font.IsScript())
        flags |= 0x0020;
    if (font.IsSerif())
        flags |= 0x0008;
    return flags;
}

// Counts the table's names that survive a round trip: name to glyph index, then index back to the
// same name. A lookup that answers with some other glyph is therefore not counted. Empty table
// slots are skipped, and an exception costs only the name being tried.
int32_t countKnownGlyphNames(const GFFont& font, const char* const* table)
{
    if (!table)
        return 0;
    int32_t n = 0;
    for (int c = 0; c < 256; ++c) {
        if (!table[c])
            continue;
        GBuffer name;
        name.Set(table[c], static_cast<int32_t>(std::strlen(table[c])));
        int32_t id = -1;
        GBuffer back;
        try {
            if (font.GetGlyphIndexByName(name, 2, id) && id >= 0 && font.GetGlyphName(id, 2, back) &&
                back.GetLength() == name.GetLength() &&
                std::memcmp(back.GetData(), name.GetData(), name.GetLength()) == 0)
                ++n;
        } catch (const GException&) {
        }
    }
    return n;
}

int32_t classifyCharset(const GFFont& font)
{
    int32_t count = 0;
    try {
        count = font.GetGlyphCount();
    } catch (const GException&) {
        return 256;
    }
    // Also keeps the divisions below from dividing by zero.
    if (count <= 0)
        return 256;
    // The shares of the tested sets, in the order the rules compare them.
    const int32_t sets[6] = {11, 12, 8, 9, 10, 1};
    double share[6];
    for (int i = 0; i < 6; ++i)
        share[i] = static_cast<double>(countKnownGlyphNames(font, qxCharsetTable(sets[i]))) / count;
    // A set wins with more than 70 percent of the glyphs and a strictly larger share than each
    // later set, so a tie goes to the later one. If sets 11 and 12 both reach 0.8 and the rest
    // less, 11 fails and 12 wins, giving 12 << 8 = 3072. The last set is only a rival; when
    // nothing wins, the result is 256, its own code.
    for (int i = 0; i < 5; ++i) {
        bool wins = share[i] > 0.7;
        for (int j = i + 1; j < 6 && wins; ++j)
            wins = share[i] > share[j];
        if (wins)
            return sets[i] << 8;
    }
    return 256;
}

// Builds seven fixed columns, blank where a feature is absent. Position matters because M occurs
// in both the first and the fifth column: flags 0x0188 alone give four blanks, "ME" and a blank.
std::string buildFeatureString(const GFFont& font, int32_t styleFlags)
{
    std::string f(7, ' ');
    GBuffer oldstyle, smallcap;
    oldstyle.Set("oneoldstyle", 11);
    smallcap.Set("Asmall", 6);
    // Both glyph tests share one handler, so if the first throws, the second is skipped and its
    // column stays blank.
    try {
        if (font.HasGlyphNamed(oldstyle))
            f[0] = 'M';
        if (font.HasGlyphNamed(smallcap))
            f[1] = 'S';
    } catch (const GException&) {
    }
    if (styleFlags & 0x0040)
        f[2] = 'O';
    if (styleFlags & 0x0200)
        f[3] = 'H';
    if (styleFlags & 0x0080)
        f[4] = 'M';
    if (styleFlags & 0x0008)
        f[5] = 'E';
    if (styleFlags & 0x0020)
        f[6] = 'F';
    return f;
}

// Fills an entry from an open font. With registerOnly the entry keeps whole paths, takes a fixed
// character set instead of testing glyph names, and does not hold the font. On false, valid is 0
// and some fields may already be set, so callers drop the entry.
bool FillEntryFromFont(FontEntry& e, const GFFont& font, bool registerOnly, int32_t collection)
{
    try {
        e.postScriptName = EntryPostScriptName(font);
        // A font the document names is shown by that name; otherwise the program's full name.
        const bool documentNamed = !font.GetDocumentName().empty();
        GStringArray names;
        if (!documentNamed)
            font.GetNames(names);
        // For a font named by the document the list was left empty, so this falls back to the
        // PostScript name.
        e.name = names.GetCount() >= 2 ? names[1].ToUTF8() : e.postScriptName;
        if (e.name.empty())
            e.name = e.postScriptName;
        // Only the display name loses its subset tag; postScriptName keeps it, and
        // classifyFontStyle strips its own copy.
        stripSubsetPrefix(e.name);

        GFParsedStreamImp* imp = font.GetImp();
        // Kinds are compared by the address of their tag, and the Type 1 cast below depends on
        // that comparison having matched.
        const GFKindTag kind = imp->GetKind();
        GString reg, ord;
        int32_t sup = 0;
        if (kind == &kGFKindFontType1) {
            auto* t1 = static_cast<GFFontType1Imp*>(imp);
            const bool cid = t1->IsCIDKeyed();
            e.typeCode = cid ? kFontTypeCIDType1 : kFontTypeType1;
            e.isCID = cid ? 1 : 0;
            if (cid)
                t1->GetCIDSystemInfo(reg, ord, sup);
        } else if (kind == &kGFKindFontTrueType) {
            e.typeCode = kFontTypeTrueType;
            e.isCID = 0;
        } else if (kind == &kGFKindFontOTFCFF) {
            e.typeCode = kFontTypeOpenTypeCFF;
            e.isCID = GFFontOTFCFF(font).GetCIDSystemInfo(reg, ord, sup) ? 1 : 0;
        } else if (kind == &kGFKindFontCFF) {
            const bool cid = GFFontCFF(font).GetCIDSystemInfo(reg, ord, sup);
            e.typeCode = cid ? kFontTypeCIDCFF : kFontTypeCFF;
            e.isCID = cid ? 1 : 0;
        } else {
            // Other font kinds have no type code here and are refused.
            e.valid = 0;
            return false;
        }
        // Relies on the branches above having filled registry, ordering and supplement whenever
        // they set isCID.
        if (e.isCID)
            e.cidRegistry = reg.ToUTF8() + "-" + ord.ToUTF8() + "-" + std::to_string(sup);

        const GFPathNameArray& paths = font.GetPathNames();
        // A font opened from memory has no file to describe, so its digest and size come from its
        // data stream and its time is 0.
        if (paths.GetCount() == 0) {
            e.fileTime = 0;
            e.fileDigest.clear();
            e.fileSize = 0;
            GInStream* data = nullptr;
            GFKindTag tag = nullptr;
            font.GetFontStream(data, tag);
            std::unique_ptr<GInStream> owned(data);
            if (owned)
                dataIdentity(*owned, &e.fileDigest, &e.fileSize);
        } else {
            const std::string first = paths[0].GetFileSystemPath();
            e.filePath = first;
            if (!first.empty()) {
                fileIdentity(first, &e.fileDigest, &e.fileTime, &e.fileSize);
                // The identity is taken with the whole path first. The entry then keeps just the
                // file name, which FullFontPath later joins to the directory's folder.
                if (!registerOnly)
                    e.filePath = FileNameOf(first);
            }
            if (paths.GetCount() >= 2) {
                const std::string second = paths[1].GetFileSystemPath();
                e.metricsPath = second;
                const std::string low = Lower(second);
                // The length test asks for at least one character before the extension, so a path
                // of just ".afm" is not taken for metrics.
                const bool afm = low.size() > 4 && low.compare(low.size() - 4, 4, ".afm") == 0;
                const bool pfm = low.size() > 4 && low.compare(low.size() - 4, 4, ".pfm") == 0;
                e.metricsKind = afm ? 2 : pfm ? 3 : 0;
                if (e.metricsKind) {
                    fileIdentity(second, &e.metricsDigest, &e.metricsTime, &e.metricsSize);
                    if (!registerOnly)
                        e.metricsPath = FileNameOf(second);
                } else {
                    e.metricsTime = 0;
                    e.metricsSize = 0;
                }
            }
        }

        GString vendor;
        // Tried in this order, stopping at the first that the font can supply; if none can, the
        // vendor stays as it was.
        if (font.GetManufacturer(vendor) || font.GetVendor(vendor) || font.GetDesigner(vendor))
            e.vendor = trimBlanks(vendor.ToUTF8());

        std::string parsedFamily;
        // Style and variant come from the display name in each case. The family found here is used
        // only if the document named the font or the font gives no family of its own.
        parseFontName(e.name, 0, parsedFamily, e.styleText, e.variantText);
        GString family;
        if (!documentNamed && font.GetFamilyName(family) && !family.ToUTF8().empty()) {
            e.family = family.ToUTF8();
            stripSubsetPrefix(e.family);
        } else {
            e.family = parsedFamily;
        }
        e.active = 1;
        e.nameIndex = 0;
        e.keepFlag = 0;
        e.features = buildFeatureString(font, classifyFontStyle(font));
        // CID comes first, since such fonts are not described by glyph names. Classification may
        // look up six tables of 256 names, work that registerOnly avoids by using 4096.
        const int32_t charset = e.isCID ? kCIDCharsetCode : registerOnly ? 4096 : classifyCharset(font);
        e.charsetName = "QX" + std::to_string(charset);
        e.familyAgain = e.family;
        e.fullStyle = e.styleText.empty() ? e.variantText : e.styleText + " " + e.variantText;
        e.isType9 = e.typeCode == kFontTypeOpenTypeCFF ? 1 : 0;
        int32_t rights = 0;
        // Masked to 16 bits because Write stores embedding as a short field.
        e.embedding = font.GetEmbeddingFlags(rights) ? (rights & 0xFFFF) : 0;
        // Member 0 of a collection and a font outside any collection both have collectionIndex 0;
        // hasIndex tells them apart when GetFont reopens the file.
        e.hasIndex = collection >= 0 ? 1 : 0;
        e.collectionIndex = collection >= 0 ? collection : 0;
        e.toUnicodeLoaded = 0;
        if (!registerOnly)
            e.font = font;
        e.valid = 1;
        return true;
    } catch (const GException&) {
        e.valid = 0;
        return false;
    }
}

namespace {
// Hands the new entry to the directory, which may answer with another one it already holds, so
// only the returned pointer may be used from here on. The added reference belongs to the caller,
// who ends it with Release.
FontEntry* AddNew(FontDirDatabase* dir, std::unique_ptr<FontEntry> e)
{
    if (!e->valid)
        return nullptr;
    FontEntry* held = dir->AddEntry(e.release(), true);
    held->AddRef();
    return held;
}

// Opens a path (and a metrics path) as a font, a collection member or nothing.
bool OpenFont(const std::string& path, const std::string& metrics, int32_t index, GFFont* out)
{
    try {
        GFParsedStream s;
        if (metrics.empty()) {
            s = GFParsedStream(PathOf(path));
        } else {
            GFPathNameArray paths;
            paths.Append(PathOf(path));
            paths.Append(PathOf(metrics));
            s = GFParsedStream(paths);
        }
        GFParsedStreamImp* imp = s.GetImp();
        if (!imp)
            return false;
        if (imp->IsKindOf(&kGFKindFontCollection)) {
            GFFontCollection c(s);
            // A negative index selects the first member, while an index past the end fails. The
            // output font is assigned only on success.
            const int32_t i = index < 0 ? 0 : index;
            if (i >= c.GetCount())
                return false;
            *out = c.GetFont(i);
            return true;
        }
        if (imp->IsKindOf(&kGFKindFont)) {
            *out = GFFont(s);
            return true;
        }
    } catch (const GException&) {
    }
    return false;
}
}  // namespace

// Registers a font without keeping it open. Negative collection indexes become -1, so the entry is
// marked as no member of a collection.
FontEntry* addFontFromFileInfo(FontDirDatabase* dir, const GFFileInfo& info)
{
    GFFont font;
    const int32_t a = info.GetCollectionIndex();
    if (!OpenFont(info.GetPath(), "", a, &font))
        return nullptr;
    auto e = std::make_unique<FontEntry>();
    if (!FillEntryFromFont(*e, font, true, a < 0 ? -1 : a))
        return nullptr;
    return AddNew(dir, std::move(e));
}

FontEntry* addFontFromPaths(FontDirDatabase* dir, const std::string& fontPath, const std::string& metricsPath,
                            bool keep, int32_t collectionIndex)
{
    GFFont font;
    if (!OpenFont(fontPath, metricsPath, collectionIndex, &font))
        return nullptr;
    // OpenFont does not say whether it went through a collection, so the file is opened again to
    // find out. An index given for an ordinary file is then recorded as -1, and a negative one for
    // a collection as 0, the member OpenFont chose.
    bool collection = false;
    try {
        GFParsedStream s{PathOf(fontPath)};
        collection = s.GetImp() && s.GetImp()->IsKindOf(&kGFKindFontCollection);
    } catch (const GException&) {
    }
    FontEntry* held = addFontFromStream(dir, font, collection ? (collectionIndex < 0 ? 0 : collectionIndex) : -1);
    // The entry may be one the directory already held, so it is changed and flagged only if its
    // keepFlag differs.
    if (held && keep && held->keepFlag != 1) {
        held->keepFlag = 1;
        held->MarkChanged();
    }
    return held;
}

namespace {
// The library font of a QX file: its synthesised Type 1 program opened from memory.
bool OpenQxFont(QxFontFile& qx, GFFont* out)
{
    const std::string program = synthesizeType1Font(qx);
    if (program.empty())
        return false;
    try {
        GBuffer* owned = new GBuffer;
        owned->Set(program.data(), static_cast<int32_t>(program.size()));
        GFFont f(owned);
        // Emptiness is tested first because the kind check goes through the font's implementation
        // object.
        if (f.IsEmpty() || !f.GetImp()->IsKindOf(&kGFKindFontType1))
            return false;
        *out = f;
        return true;
    } catch (const GException&) {
        return false;
    }
}
}  // namespace

// Adds a QX font by its file name and number. The entry is first filled from the synthesised Type
// 1 program, then the fields describing that program are replaced with those of the QX file. On
// success the caller receives a reference to release, whether the entry is new or was already
// there.
FontEntry* addQxFontFromPath(FontDirDatabase* dir, const std::string& path)
{
    const std::string fileName = FileNameOf(path);
    const int32_t number = parseQxFileNumber(fileName);
    if (number == 0)
        return nullptr;
    // A known number is answered without reading the file; the reference added here matches the
    // one AddNew gives.
    if (FontEntry* e = dir->FindQxFont(number)) {
        e->AddRef();
        return e;
    }
    std::unique_ptr<QxFontFile> qx = loadQxFontFile(path);
    if (!qx)
        return nullptr;
    // A QX file of the CID character set cannot be described by an entry.
    if (qxCharsetIndex(qx->GetCharsetCode()) == 19 && !(qx->GetCharsetCode() & 0x8000))
        return nullptr;
    GFFont font;
    if (!OpenQxFont(*qx, &font))
        return nullptr;
    auto e = std::make_unique<FontEntry>();
    if (!FillEntryFromFont(*e, font, false, -1))
        return nullptr;
    // These assignments must follow FillEntryFromFont, which would otherwise put back the name,
    // type and digest of the synthesised program.
    e->postScriptName = qx->GetPostScriptName();
    e->name = qx->GetFullName();
    e->isCID = 0;
    e->cidRegistry.clear();
    e->filePath = fileName;
    e->typeCode = kFontTypeQx;
    // Uses the whole path, since filePath now holds only the file name.
    fileIdentity(path, &e->fileDigest, &e->fileTime, &e->fileSize);
    e->metricsPath.clear();
    e->metricsKind = 0;
    e->metricsSize = 0;
    e->metricsTime = 0;
    e->metricsDigest.clear();
    const std::string& v = qx->GetVendor();
    // Cuts the vendor at its first zero byte. When there is none, find returns npos and the
    // minimum picks the full length.
    e->vendor = trimBlanks(v.substr(0, std::min(v.find('\0'), v.size())));
    // Unlike the generic fill, this passes the QX number and takes the parsed family directly, so
    // it needs the name set above.
    parseFontName(e->name, qx->GetQxNumber(), e->family, e->styleText, e->variantText);
    e->features = buildFeatureString(font, qx->GetStyleFlags());
    e->charsetName = "QX" + std::to_string(qx->GetCharsetCode());
    e->familyAgain = e->family;
    e->fullStyle = e->styleText.empty() ? e->variantText : e->styleText + " " + e->variantText;
    e->isType9 = 0;
    e->embedding = 0;
    // Moving the loaded file and its font into the entry spares GetFont and GetQxFontFile a second
    // load. The local qx is empty afterwards, so everything read from it has to come earlier.
    e->qxFont = std::move(qx);
    e->font = font;
    return AddNew(dir, std::move(e));
}

// Opens the font on first use and keeps it. The reference is to the entry's own member, which
// ReleaseFont may empty. If opening fails the result is an empty font, and the next call tries
// again.
const GFFont& FontEntry::GetFont()
{
    if (!font.IsEmpty())
        return font;
    if (typeCode == kFontTypeQx) {
        if (QxFontFile* qx = GetQxFontFile()) {
            GFFont f;
            if (OpenQxFont(*qx, &f))
                font = f;
        }
        return font;
    }
    if (typeCode != kFontTypeQx) {
        std::string metrics;
        if (metricsKind != 0) {
            // GetFileInfo writes up to PFS_NAME_MAX bytes, so the buffer has that size. An empty
            // answer makes OpenFont use the font file alone.
            std::vector<char> buf(PFS_NAME_MAX);
            int32_t kind = 0;
            GetFileInfo(nullptr, nullptr, &kind, buf.data());
            metrics = buf.data();
        }
        const std::string path = FullFontPath();
        GFFont f;
        // Without hasIndex, -1 is passed, which for a collection file means its first member.
        if (!path.empty() && OpenFont(path, metrics, hasIndex ? collectionIndex : -1, &f))
            font = f;
    }
    return font;
}

// Adds a font that is already open, keeping it in the entry. Returns null for a missing directory,
// an empty font or a kind that FillEntryFromFont refuses; otherwise the caller owns one reference.
FontEntry* addFontFromStream(FontDirDatabase* dir, const GFFont& font, int32_t collectionIndex)
{
    if (!dir || font.IsEmpty())
        return nullptr;
    auto e = std::make_unique<FontEntry>();
    if (!FillEntryFromFont(*e, font, false, collectionIndex))
        return nullptr;
    // The directory answers with its own entry when it already holds this font.
    FontEntry* held = AddNew(dir, std::move(e));
    // An entry already in the directory may remember a failed search for its side CMap. The forced
    // reload looks again, so a .cmap file that has appeared since is picked up.
    if (held && !held->GetToUnicodeCMap(false))
        held->GetToUnicodeCMap(true);
    return held;
}
