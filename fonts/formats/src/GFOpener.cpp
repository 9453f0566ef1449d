// Opening sources: FreeType first, the CMap parser second.
#include "fontformats/GFOpener.h"

#include "fontformats/GFCMapParser.h"
#include "fontformats/GFFontKinds.h"
#include "fontformats/GFLimits.h"

#include FT_FONT_FORMATS_H
#include FT_MULTIPLE_MASTERS_H
#include FT_TYPE1_TABLES_H

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace {
// Turns a file, a list of paths, a stream or a buffer into a parsed object. The OpenFrom entry
// points try FreeType first and then, except for a list of several files, the CMap parser; a
// failed open yields a bare GFParsedStreamImp instead of null. Classify picks a multiple-master,
// collection or single-font object for an opened face, and CreateFontImp picks the single-font
// class by driver name. The calls that open one face by index, or build a multiple-master
// instance, skip Classify. One factory, made on first use and kept in gFactory, owns the FreeType
// library and the parser.
GFParsedStreamFactory* gFactory = nullptr;

}  // namespace

// The name of the FreeType driver that opened a face, from the font format
// FreeType publishes for it.
const char* GFDriverName(FT_Face face)
{
    const char* format = FT_Get_Font_Format(face);
    if (!format)
        return "";
    static const struct {
        const char* format;
        const char* driver;
    } kDrivers[] = {{"TrueType", "truetype"},
                    {"Type 1", "type1"},
                    {"CID Type 1", "t1cid"},
                    {"CFF", "cff"},
                    {"Type 42", "t42"},
                    {"PFR", "pfr"},
                    {"Windows FNT", "winfonts"},
                    {"BDF", "bdf"},
                    {"PCF", "pcf"}};
    for (const auto& d : kDrivers)
        if (std::strcmp(d.format, format) == 0)
            return d.driver;
    // A format missing from the table comes back under FreeType's own name; it matches none of the
    // driver names tested in CreateFontImp, so such a face becomes a plain GFFontImp.
    return format;
}

namespace {
const char* DriverName(FT_Face face) { return GFDriverName(face); }

// Replaces a null result with a placeholder, so the entry points can set paths on what they return
// without testing it.
GFParsedStreamImp* Unknown(GFParsedStreamImp* p) { return p ? p : new GFParsedStreamImp(); }
}  // namespace

GFParsedStreamFactory::GFParsedStreamFactory()
{
    FT_Error e = GFNewFreeTypeLibrary(&library_);
    // Throwing here leaves the constructor unfinished, so the destructor does not run and no
    // library is released.
    if (e)
        throw GFFreeTypeException(e);
    parser_ = std::make_unique<GFCMapParser>();
}

GFParsedStreamFactory::~GFParsedStreamFactory()
{
    parser_.reset();
    GFDoneFreeTypeLibrary(library_);
}

// After ReleaseInstance the next call builds a fresh factory; HasInstance asks without creating
// one.
GFParsedStreamFactory* GFParsedStreamFactory::GetInstance()
{
    if (!gFactory)
        gFactory = new GFParsedStreamFactory();
    return gFactory;
}

void GFParsedStreamFactory::ReleaseInstance()
{
    delete gFactory;
    gFactory = nullptr;
}

bool GFParsedStreamFactory::HasInstance() { return gFactory != nullptr; }

namespace {
bool IsPSDelimiter(char c) { return std::strchr(" \t\r\n\f()<>[]{}/%", c) != nullptr || c == 0; }

// The charstring scheme of each font dictionary in a Type 1 program's clear text.
// An ordinary font lets the interpreter run its charstrings and names no scheme;
// a font that runs them through a procedure of its own declares a BuildChar or
// BuildGlyph procedure. Such a procedure is usable when it is empty or hands its
// charstrings to "CCRun", the standard runner; any other procedure runs another
// scheme, and the answer is false. The clear text ends at "eexec" (Type 1) or at
// "StartData" (CID-keyed); every scan is bounded by the bytes read.
bool SchemesAreUsable(const std::string& text, const char* endKeyword)
{
    // If the keyword is missing, find returns npos, the largest size_t, and the minimum falls back
    // to the size of the text.
    const size_t end = std::min(text.size(), text.find(endKeyword));
    size_t pos = 0;
    for (;;) {
        size_t a = text.find("/Build", pos);
        if (a == std::string::npos || a >= end)
            return true;
        size_t k = a + 6;
        bool isChar = text.compare(k, 4, "Char") == 0, isGlyph = text.compare(k, 5, "Glyph") == 0;
        k += isChar ? 4 : isGlyph ? 5 : 0;
        pos = k;
        // The name must end here: "/BuildCharX" is another name and is passed over. The scan
        // resumes after the part already matched, so it always moves forward.
        if ((!isChar && !isGlyph) || (k < end && !IsPSDelimiter(text[k])))
            continue;
        // The procedure: its outermost braces, nested ones balanced.
        size_t open = k;
        while (open < end && std::isspace(static_cast<unsigned char>(text[open])))
            ++open;
        // A name not followed by a brace defines no procedure here, for example when it is only
        // looked up.
        if (open >= end || text[open] != '{')
            continue;
        int depth = 0;
        bool executes = false, ccRun = false;
        size_t i = open;
        for (; i < end; ++i) {
            char c = text[i];
            if (c == '{') {
                ++depth;
            } else if (c == '}') {
                if (--depth == 0)
                    break;
            } else if (c == '%') {
                // Braces and words inside a comment must not count, so the scan runs to the end of
                // the line.
                while (i < end && text[i] != '\n' && text[i] != '\r')
                    ++i;
            } else if (c == '(') {
                // A string: skipped (parentheses nest, backslash escapes).
                int paren = 1;
                for (++i; i < end && paren > 0; ++i) {
                    if (text[i] == '\\')
                        ++i;
                    else if (text[i] == '(')
                        ++paren;
                    else if (text[i] == ')')
                        --paren;
                }
                // The inner loop stops one past the closing parenthesis; stepping back lets the
                // outer loop's increment land on the next character instead of skipping it.
                --i;
            } else if (!IsPSDelimiter(c)) {
                size_t w = i;
                while (i < end && !IsPSDelimiter(text[i]))
                    ++i;
                // A word after a slash is only pushed as a name, and a number is only pushed as a
                // value. Neither runs anything, so "{/CCRun 3}" counts as a procedure that
                // executes nothing.
                bool literal = w > 0 && text[w - 1] == '/';
                std::string word = text.substr(w, i - w);
                bool number = std::strspn(word.c_str(), "+-.0123456789") == word.size();
                if (!literal && !number) {
                    executes = true;
                    ccRun = ccRun || word == "CCRun";
                }
                // The word scan has already reached the delimiter. Stepping back keeps the outer
                // increment from swallowing it, which matters when it is a brace that changes the
                // depth.
                --i;
            }
        }
        // Some word is executed but none of them is CCRun: one such procedure is enough to refuse
        // the font.
        if (executes && !ccRun)
            return false;
        // The search goes on behind this procedure, since a CID-keyed program can hold one for
        // each of its font dictionaries.
        pos = i;
    }
}
}  // namespace

// Bitmap-only faces are refused, and so are Type 1 and CID-keyed Type 1 faces
// whose charstrings are meant to be run by a scheme other than the standard one:
// FreeType would draw them with its own interpreter regardless.
bool GFParsedStreamFactory::GFIsUsableFace(FT_Face face)
{
    if (!FT_IS_SCALABLE(face))
        return false;
    const char* driver = GFDriverName(face);
    const char* end = std::strcmp(driver, "type1") == 0   ? "eexec"
                      : std::strcmp(driver, "t1cid") == 0 ? "StartData"
                                                          : nullptr;
    // Only the two Type 1 drivers have clear text to inspect; other scalable faces are accepted at
    // once.
    if (!end)
        return true;
    // The clear text is short in a Type 1 font and may be long in a CID-keyed one:
    // read more until its end keyword shows, up to the library's bound.
    std::string head;
    for (size_t n = 65536;; n *= 4) {
        n = std::min(n, GFLimits::kMaxCIDHeaderBytes);
        head = GFReadFaceProgramHead(face, n);
        // Reading stops when the keyword is found, when fewer bytes came than were asked for (the
        // program has ended), or at the bound. The sizes tried are 65536, 262144 and so on, each
        // cut to the bound.
        if (head.find(end) != std::string::npos || head.size() < n || n == GFLimits::kMaxCIDHeaderBytes)
            break;
    }
    return SchemesAreUsable(head, end);
}

// On success the caller owns the face and through it the stream. On failure the face is null and
// the stream has been disposed of, so the caller must not touch it again in either case.
int GFParsedStreamFactory::OpenStreamFace(FT_Stream stream, int32_t index, FT_Face& face)
{
    face = nullptr;
    FT_Open_Args args{};
    args.flags = FT_OPEN_STREAM;
    args.stream = stream;
    FT_Error e = FT_Open_Face(library_, &args, index, &face);
    if (e) {
        // FreeType closed the stream but keeps the record ours.
        GFFreeFreeTypeStream(stream, library_);
        face = nullptr;
        return e;
    }
    // From now on FT_Done_Face closes the stream and frees its record.
    face->face_flags &= ~FT_Long(FT_FACE_FLAG_EXTERNAL_STREAM);
    // The flag has to be cleared before this test, because a refused face is closed by
    // FT_Done_Face, which must then free the stream as well.
    if (!GFIsUsableFace(face)) {
        FT_Done_Face(face);
        face = nullptr;
        return 2;
    }
    return 0;
}

int GFParsedStreamFactory::OpenFace(const GInStream& stream, int32_t index, FT_Face& face)
{
    return OpenStreamFace(GFCreateFreeTypeMemoryStream(stream, library_), index, face);
}

int GFParsedStreamFactory::OpenFace(const GFMemoryInStream& stream, int32_t index, FT_Face& face)
{
    return OpenStreamFace(GFCreateFreeTypeSharedStream(stream, library_), index, face);
}

int GFParsedStreamFactory::OpenFace(const GPathName& path, int32_t index, FT_Face& face)
{
    face = nullptr;
    std::string native = path.GetFileSystemPath();
    FT_Error e = FT_New_Face(library_, native.c_str(), index, &face);
    if (e) {
        face = nullptr;
        return e;
    }
    if (!GFIsUsableFace(face)) {
        FT_Done_Face(face);
        face = nullptr;
        return 2;
    }
    return 0;
}

// Takes over the face: when memory runs out, the face is closed before the error is raised, so the
// caller must not close it again.
GFFontImp* GFParsedStreamFactory::CreateFontImp(FT_Face face)
{
    const char* driver = DriverName(face);
    GFFontImp* f = nullptr;
    try {
        if (std::strcmp(driver, "cff") == 0)
            f = FT_IS_SFNT(face) ? new GFFontOTFCFFImp(face) : new GFFontCFFImp(face);
        else if (std::strcmp(driver, "truetype") == 0)
            f = new GFFontTrueTypeImp(face);
        else if (std::strcmp(driver, "type1") == 0 || std::strcmp(driver, "t1cid") == 0)
            f = new GFFontType1Imp(face);
        else
            f = new GFFontImp(face);
    } catch (const std::bad_alloc&) {
        FT_Done_Face(face);
        GFException::Throw(kGFErrUnknown);
    }
    return f;
}

// Exactly one of source and path must be set, because the one matching the choice is dereferenced
// without a further test.
GFParsedStreamImp* GFParsedStreamFactory::Classify(FT_Face face, GInStream* source, const GPathName* path)
{
    FT_Multi_Master mm;
    // The call succeeds only for Adobe multiple-master fonts and fails for others, so it doubles
    // as the test. It comes before the face count, so a multiple-master font is not treated as a
    // single font.
    if (FT_Get_Multi_Master(face, &mm) == 0)
        return source ? new GFFontMMType1Imp(*source, face) : new GFFontMMType1Imp(*path, face);
    if (face->num_faces < 2)
        return CreateFontImp(face);
    if (source)
        return new GFFontCollectionImp(*source, face);
    return new GFFontCollectionImp(*path, face);
}

GFParsedStreamImp* GFParsedStreamFactory::OpenFontFromStream(const GInStream& stream)
{
    FT_Face face;
    if (OpenFace(stream, 0, face) != 0)
        return nullptr;
    GInStream* clone = stream.Clone();
    // The clone lives only until Classify returns, so the object built from it must not hold on to
    // this stream.
    std::unique_ptr<GInStream> keep(clone);
    return Classify(face, clone, nullptr);
}

GFParsedStreamImp* GFParsedStreamFactory::OpenFontFromMemoryStream(const GFMemoryInStream& stream)
{
    FT_Face face;
    if (OpenFace(stream, 0, face) != 0)
        return nullptr;
    // Classify asks for a stream it may change, while the caller's is const, so it works on a
    // local copy.
    GFMemoryInStream copy(stream);
    return Classify(face, &copy, nullptr);
}

GFParsedStreamImp* GFParsedStreamFactory::OpenFontFromFile(const GPathName& path)
{
    FT_Face face;
    if (OpenFace(path, 0, face) != 0)
        return nullptr;
    return Classify(face, nullptr, &path);
}

// The first path is the font itself and the rest are attached to it, as with a metrics file next
// to a Type 1 font. One failed attachment abandons the whole set.
GFParsedStreamImp* GFParsedStreamFactory::OpenFontFromFiles(const GFPathNameArray& paths)
{
    if (paths.GetCount() == 0)
        return nullptr;
    FT_Face face;
    if (OpenFace(paths[0], 0, face) != 0)
        return nullptr;
    for (int32_t i = 1; i < paths.GetCount(); ++i) {
        std::string native = paths[i].GetFileSystemPath();
        if (FT_Attach_File(face, native.c_str()) != 0) {
            FT_Done_Face(face);
            return nullptr;
        }
    }
    return Classify(face, nullptr, &paths[0]);
}

GFFontImp* GFParsedStreamFactory::OpenFaceFromStream(const GInStream& stream, int32_t index)
{
    // Members of a collection held in memory share its bytes instead of copying them.
    if (auto* memory = dynamic_cast<const GFMemoryInStream*>(&stream))
        return CreateFontImp(OpenFaceOrThrow(*memory, index));
    return CreateFontImp(OpenFaceOrThrow(stream, index));
}

GFFontImp* GFParsedStreamFactory::OpenFaceFromFile(const GPathName& path, int32_t index)
{
    GFFontImp* f = CreateFontImp(OpenFaceOrThrow(path, index));
    f->SetPathName(path);
    return f;
}

// Sets the axes from a map keyed by axis name. Axes missing from the map get their default, which
// is also written back, so the caller ends up with a value for each axis of the face.
void GFParsedStreamFactory::SetDesignCoordinates(FT_Face face, GFDesignCoordinates& coordinates)
{
    FT_MM_Var* var = nullptr;
    FT_Error e = FT_Get_MM_Var(face, &var);
    if (e)
        throw GFFreeTypeException(e);
    // Frees the axis description on every way out, including the throw at the end.
    struct Done {
        FT_Library lib;
        FT_MM_Var* var;
        ~Done() { FT_Done_MM_Var(lib, var); }
    } done{library_, var};
    std::vector<FT_Long> values(var->num_axis);
    for (FT_UInt i = 0; i < var->num_axis; ++i) {
        std::string name = var->axis[i].name ? var->axis[i].name : "";
        auto it = coordinates.find(name);
        if (it != coordinates.end()) {
            values[i] = it->second;
        } else {
            // Defaults are 16.16 fixed point while design coordinates are whole numbers:
            // 0x01900000 becomes 400.
            int32_t def = int32_t(var->axis[i].def >> 16);
            coordinates[name] = def;
            values[i] = def;
        }
    }
    e = FT_Set_MM_Design_Coordinates(face, var->num_axis, values.data());
    // -1 is FreeType's answer for coordinates the face has already (the defaults of
    // a freshly opened face): nothing to change, not a failure.
    if (e && e != -1)
        throw GFFreeTypeException(e);
}

namespace {
// The type of the source, stream or path, selects the matching OpenFaceOrThrow overload.
template <class Source>
GFFontImp* MMInstance(GFParsedStreamFactory& f, const Source& source, const GFDesignCoordinates& coordinates)
{
    FT_Face face = f.OpenFaceOrThrow(source, 0);
    // SetDesignCoordinates adds the missing axes to the map it is given, so it gets a copy; the
    // new font then receives the completed set.
    GFDesignCoordinates copy = coordinates;
    try {
        f.SetDesignCoordinates(face, copy);
    } catch (...) {
        // No font object owns the face yet, so it is closed here before the error goes on.
        FT_Done_Face(face);
        throw;
    }
    return new GFFontType1Imp(face, copy);
}
}  // namespace

GFFontImp* GFParsedStreamFactory::OpenMMInstanceFromStream(const GInStream& stream,
                                                           const GFDesignCoordinates& coordinates)
{
    return MMInstance(*this, stream, coordinates);
}

GFFontImp* GFParsedStreamFactory::OpenMMInstanceFromFile(const GPathName& path, const GFDesignCoordinates& coordinates)
{
    GFFontImp* f = MMInstance(*this, path, coordinates);
    f->SetPathName(path);
    return f;
}

// ---------------------------------------------------------------------------
// Entry points of the handles.

GFParsedStreamImp* GFParsedStreamFactory::OpenFromFile(const GPathName& path)
{
    GFParsedStreamImp* p = nullptr;
    try {
        p = OpenFontFromFile(path);
        // The parser runs only when FreeType gave no face. An exception from the font attempt goes
        // straight to the handler, so the parser is not tried and the placeholder is returned.
        if (!p)
            p = parser_->ParseFile(path);
    } catch (const GException&) {
        p = nullptr;
    }
    return Unknown(p);
}

GFParsedStreamImp* GFParsedStreamFactory::OpenFromPath(const GPathName& path)
{
    bool file = false;
    try {
        file = !path.IsEmpty() && path.IsFile();
    } catch (const GException&) {
        file = false;
    }
    // The path is recorded on the placeholder too, so a failed open still knows which path was
    // asked for.
    GFParsedStreamImp* p = file ? OpenFromFile(path) : new GFParsedStreamImp();
    p->SetPathName(path);
    return p;
}

GFParsedStreamImp* GFParsedStreamFactory::OpenFromPaths(const GFPathNameArray& paths)
{
    if (paths.GetCount() == 0)
        return new GFParsedStreamImp();
    // A single path takes the ordinary route and can therefore still turn out to be a CMap.
    if (paths.GetCount() == 1)
        return OpenFromPath(paths[0]);
    GFParsedStreamImp* p = nullptr;
    bool ok = true;
    for (const GPathName& path : paths) {
        try {
            // One empty, missing or non-file path rules out the whole list, and later paths are
            // then no longer examined.
            ok = ok && !path.IsEmpty() && path.IsFile();
        } catch (const GException&) {
            ok = false;
        }
    }
    if (ok) {
        try {
            p = OpenFontFromFiles(paths);
        } catch (const GException&) {
            p = nullptr;
        }
    }
    p = Unknown(p);
    p->SetPathNames(paths);
    return p;
}

GFParsedStreamImp* GFParsedStreamFactory::OpenFromStream(const GInStream& stream)
{
    GFParsedStreamImp* p = nullptr;
    try {
        p = OpenFontFromStream(stream);
        if (!p)
            p = parser_->Parse(stream);
    } catch (const GException&) {
        p = nullptr;
    }
    return Unknown(p);
}

GFParsedStreamImp* GFParsedStreamFactory::OpenFromMemoryStream(const GFMemoryInStream& stream)
{
    GFParsedStreamImp* p = nullptr;
    try {
        p = OpenFontFromMemoryStream(stream);
        if (!p)
            p = parser_->Parse(stream);
    } catch (const GException&) {
        p = nullptr;
    }
    return Unknown(p);
}

GFParsedStreamImp* GFParsedStreamFactory::OpenFromBuffer(GBuffer* owned)
{
    if (!owned)
        return new GFParsedStreamImp();
    GFMemoryInStream stream(owned);
    return OpenFromMemoryStream(stream);
}
