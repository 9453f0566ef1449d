// The one-byte encoding of a simple font: a named base encoding overlaid with
// per-code glyph names, glyphs found through the font by name or by the font's
// own encoding, caches dropped on every change of the settings that fill them.
#include "fontformats/GFBuiltinEncodings.h"
#include "fontformats/GFEncoding.h"
#include "fontformats/GFException.h"

#include <algorithm>
#include <iterator>
#include <cstring>

namespace {
// Compares lengths first, so memcmp stays inside both strings. The match is exact and
// case-sensitive.
bool NameIs(const GBuffer& b, const char* s)
{
    return b.GetLength() == int32_t(std::strlen(s)) && std::memcmp(b.GetData(), s, size_t(b.GetLength())) == 0;
}

void UnicodeCodeToText(const GSmallByteString& u, GBuffer& text)
{
    GBuffer t;
    u.CopyToUnicode(t);
    text.Append(t);
}
}  // namespace

GFEncodingSimple::GFEncodingSimple() : baseEncodingName_("WinAnsiEncoding")
{
    // The cache has three states: -2 for a code not looked up yet, -1 for one looked up without
    // success, and 0 or more for a glyph index. Filling it with 0 would make every code appear to
    // show glyph 0.
    std::fill(std::begin(glyphIdCache_), std::end(glyphIdCache_), -2);
}

// The copy points to the same base encoding and the same delegate object as the source, not to
// clones of them, so it must add its own reference to each. The caches come along because all the
// settings they depend on are copied too.
GFEncodingSimple::GFEncodingSimple(const GFEncodingSimple& o)
    : GFEncoding(o), baseEncodingName_(o.baseEncodingName_), baseEncoding_(o.baseEncoding_),
      differences_(o.differences_), builtInGlyphIds_(o.builtInGlyphIds_), glyphToCode_(o.glyphToCode_),
      glyphDelegate_(o.glyphDelegate_), lookupMode_(o.lookupMode_), glyphToCodeBuilt_(o.glyphToCodeBuilt_)
{
    std::copy(std::begin(o.glyphIdCache_), std::end(o.glyphIdCache_), std::begin(glyphIdCache_));
    if (baseEncoding_)
        baseEncoding_->AddRef();
    if (glyphDelegate_)
        glyphDelegate_->AddRef();
    for (int i = 0; i < 256; ++i)
        glyphCache_[i] = o.glyphCache_[i];
}

// Gives back the two references this object holds; every place that stores either pointer has
// added one.
GFEncodingSimple::~GFEncodingSimple()
{
    GRefCount::Release(glyphDelegate_);
    for (GFGlyph& g : glyphCache_)
        g = GFGlyph();
    GRefCount::Release(baseEncoding_);
}

const GBuffer& GFEncodingSimple::GetName() const
{
    static const GBuffer kName("GFEncodingSimple");
    return kName;
}

bool GFEncodingSimple::HasName(const GBuffer& name) const { return name == GetName() || GFEncoding::HasName(name); }

GFEncoding* GFEncodingSimple::Clone() const
{
    // The new object is handed out with a reference already added, which the caller has to
    // release.
    GFEncodingSimple* e = new GFEncodingSimple(*this);
    e->AddRef();
    return e;
}

// Call this after any change to the font, base encoding, differences, delegate or lookup mode. The
// code-to-glyph cache, its reverse map and the glyph objects all derive from those settings, so
// clearing only some of them would let the two directions disagree.
void GFEncodingSimple::InvalidateCaches()
{
    std::fill(std::begin(glyphIdCache_), std::end(glyphIdCache_), -2);
    glyphToCodeBuilt_ = false;
    glyphToCode_.clear();
    for (GFGlyph& g : glyphCache_)
        g = GFGlyph();
}

// Turns baseEncodingName_ into an encoding object, holding one reference to it. A name that
// matches none of the branches leaves the encoding without a base, so that codes get names from
// the differences alone. It does not clear the caches; its callers do that afterwards.
void GFEncodingSimple::ResolveBaseEncoding()
{
    builtInGlyphIds_.DestroyAll();
    // The paths below that assign nothing rely on Release also clearing the pointer.
    GRefCount::Release(baseEncoding_);
    try {
        GEncoding* e = nullptr;
        if (NameIs(baseEncodingName_, "WinAnsiEncoding"))
            e = GWinAnsiEncoding::GetInstance();
        else if (NameIs(baseEncodingName_, "MacRomanEncoding"))
            e = GMacRomanEncoding::GetInstance();
        else if (NameIs(baseEncodingName_, "MacExpertEncoding"))
            e = GMacExpertEncoding::GetInstance();
        else if (NameIs(baseEncodingName_, "StandardEncoding"))
            e = GStandardEncoding::GetInstance();
        else if (NameIs(baseEncodingName_, "SymbolEncoding"))
            e = GFGetSymbolEncoding();
        else if (NameIs(baseEncodingName_, "ZapfDingbatsEncoding"))
            e = GFGetZapfDingbatsEncoding();
        else if (NameIs(baseEncodingName_, "BuiltInEncoding") && HasFont() &&
                 font_.GetBuiltInEncoding(builtInGlyphIds_)) {
            // The font's own encoding as a simple encoding of names and Unicode
            // values; printable codes are entered before the control codes.
            GSimpleEncoding* s = new GSimpleEncoding("SimpleEncoding");
            s->AddRef();
            // Stored before it is filled, so that if a font call throws halfway, the handler below
            // finds the object and releases it.
            baseEncoding_ = s;
            auto enter = [&](int32_t code) {
                int32_t gid = builtInGlyphIds_[code];
                // A negative entry means the font has no glyph at this code, so the code stays
                // unassigned.
                if (gid < 0)
                    return;
                GBuffer name;
                GSmallByteString u;
                bool named = font_.GetGlyphName(gid, lookupMode_, name) && !name.IsEmpty();
                // A failed query must not leave a partial value behind, because the next test
                // treats any non-empty value as usable.
                if (!font_.GetGlyphUnicode(gid, lookupMode_, u))
                    u.Clear();
                if (named || !u.IsEmpty())
                    s->SetCode(code, name, u, named);
            };
            // Codes are single bytes, so a table of 300 entries is read only up to 255. With a
            // table of 20 entries the first loop does nothing and the second enters codes 0 to 19.
            int32_t n = std::min<int32_t>(builtInGlyphIds_.GetCount(), 256);
            for (int32_t c = 32; c < n; ++c)
                enter(c);
            for (int32_t c = 0; c < 32 && c < n; ++c)
                enter(c);
            return;
        } else if (NameIs(baseEncodingName_, "BuiltInEncoding")) {
            // Reached when there is no font or it reports no encoding of its own. Anything the
            // failed call put in the table is dropped, and LookUpGlyphIndex then finds no glyph
            // through it.
            builtInGlyphIds_.DestroyAll();
        }
        if (e) {
            // The built-in encodings are shared instances, so a reference is added to balance the
            // Release made on the next change or in the destructor.
            e->AddRef();
            baseEncoding_ = e;
        }
    } catch (const GException&) {
        // A failure while resolving does not reach the caller; the encoding carries on without a
        // base.
        GRefCount::Release(baseEncoding_);
    }
}

// Goes back to WinAnsiEncoding, lookup mode 2, no differences and no delegate.
void GFEncodingSimple::Reset()
{
    GFEncoding::Reset();
    differences_.clear();
    InvalidateCaches();
    lookupMode_ = 2;
    baseEncodingName_ = "WinAnsiEncoding";
    ResolveBaseEncoding();
    InvalidateCaches();
    GRefCount::Release(glyphDelegate_);
}

void GFEncodingSimple::SetFont(const GFFont& font)
{
    // The base class call has to come first, because ResolveBaseEncoding reads the font when the
    // name is BuiltInEncoding.
    GFEncoding::SetFont(font);
    ResolveBaseEncoding();
    InvalidateCaches();
    // The delegate answers glyph lookups with indexes that this object then uses on its own font,
    // so both must hold the same font.
    if (glyphDelegate_)
        glyphDelegate_->SetFont(font);
}

void GFEncodingSimple::ClearFont()
{
    GFEncoding::ClearFont();
    // Without a font BuiltInEncoding loses its table and its names, while the other base encodings
    // resolve to the same object as before.
    ResolveBaseEncoding();
    InvalidateCaches();
    if (glyphDelegate_)
        glyphDelegate_->ClearFont();
}

void GFEncodingSimple::SetBaseEncodingName(const GBuffer& name)
{
    baseEncodingName_ = name;
    ResolveBaseEncoding();
    InvalidateCaches();
}

void GFEncodingSimple::SetGlyphDelegate(GFEncoding* delegate)
{
    // The new reference is taken before the old one is released. Passing the delegate that is
    // already set would otherwise risk destroying it between the two steps. Null removes the
    // delegate.
    if (delegate)
        delegate->AddRef();
    GRefCount::Release(glyphDelegate_);
    glyphDelegate_ = delegate;
    // Brings the delegate to the same font state as this object, including having no font,
    // whatever it held before.
    if (glyphDelegate_) {
        if (HasFont())
            glyphDelegate_->SetFont(font_);
        else
            glyphDelegate_->ClearFont();
    }
    InvalidateCaches();
}

// Replaces an earlier name for the same code. An empty name is stored as well and hides the base
// encoding's name for that code.
void GFEncodingSimple::SetDifference(uint8_t code, const GBuffer& glyphName)
{
    differences_[code] = glyphName;
    InvalidateCaches();
}

void GFEncodingSimple::RemoveDifference(uint8_t code)
{
    differences_.erase(code);
    InvalidateCaches();
}

void GFEncodingSimple::ClearDifferences()
{
    differences_.clear();
    InvalidateCaches();
}

void GFEncodingSimple::SetLookupMode(int32_t mode)
{
    // Setting the current mode again keeps the filled caches.
    if (mode == lookupMode_)
        return;
    lookupMode_ = mode;
    InvalidateCaches();
}

// Gives the name a code has through the differences or a named base encoding. Under
// BuiltInEncoding only the differences count, whereas MapCodeToGlyphName also returns names read
// from the font.
bool GFEncodingSimple::GetStandardGlyphName(uint8_t code, GBuffer& name)
{
    // The HasName test is what makes the cast valid, since a delegate may be another kind of
    // encoding. Delegates of this kind are followed in turn.
    if (glyphDelegate_ && glyphDelegate_->HasName(GetName()))
        return static_cast<GFEncodingSimple*>(glyphDelegate_)->GetStandardGlyphName(code, name);
    name.SetLength(0);
    auto d = differences_.find(code);
    if (d != differences_.end()) {
        name = d->second;
        return true;
    }
    if (!NameIs(baseEncodingName_, "BuiltInEncoding") && baseEncoding_)
        return baseEncoding_->CodeToGlyphName(GFByteCode(code), name) != 0 && !name.IsEmpty();
    return false;
}

bool GFEncodingSimple::Decode(const GBuffer& text, GFCodeArray& codes)
{
    codes.DestroyAll();
    codes.Reserve(text.GetLength());
    // Each byte is one code, so the bytes 0x41 0x42 give two codes and no input is refused.
    for (int32_t i = 0; i < text.GetLength(); ++i)
        codes.Append(GFByteCode(text.GetData()[i]));
    return true;
}

bool GFEncodingSimple::FontGlyphIdOfName(const GBuffer& name, int32_t& gid) const
{
    int32_t g = -1;
    font_.GetGlyphIndexByName(name, lookupMode_, g);
    // The range test alone decides, not the return value of the font call. On failure the caller's
    // gid stays unchanged.
    if (g < 0 || g >= font_.GetGlyphCount())
        return false;
    gid = g;
    return true;
}

bool GFEncodingSimple::CodeToGlyphIndex(const GSmallByteString& code, int32_t& gid)
{
    // A delegate takes over completely: the differences, base encoding and cache of this object
    // are not consulted, even if the delegate finds nothing.
    if (glyphDelegate_)
        return glyphDelegate_->CodeToGlyphIndex(code, gid);
    if (code.GetLength() != 1 || !HasFont())
        return false;
    const uint8_t c = code.GetData()[0];
    if (glyphIdCache_[c] == -2) {
        int32_t g = -1;
        // Failures are stored as -1, so a code without a glyph is searched for only once until the
        // caches are cleared.
        glyphIdCache_[c] = LookUpGlyphIndex(c, g) && g >= 0 ? g : -1;
    }
    if (glyphIdCache_[c] < 0)
        return false;
    gid = glyphIdCache_[c];
    return true;
}

bool GFEncodingSimple::LookUpGlyphIndex(uint8_t c, int32_t& gid)
{
    const GSmallByteString code = GFByteCode(c);
    auto d = differences_.find(c);
    // A difference is final. If the font has no glyph of that name the code has no glyph, and the
    // base encoding's name is not tried instead.
    if (d != differences_.end())
        return FontGlyphIdOfName(d->second, gid);
    if (NameIs(baseEncodingName_, "BuiltInEncoding")) {
        // The table may be shorter than 256 entries and may hold indexes the font does not have,
        // so both the code and the entry are checked.
        if (c < builtInGlyphIds_.GetCount() && builtInGlyphIds_[c] >= 0 &&
            builtInGlyphIds_[c] < font_.GetGlyphCount()) {
            gid = builtInGlyphIds_[c];
            return true;
        }
        return false;
    }
    GBuffer name;
    if (baseEncoding_ && baseEncoding_->CodeToGlyphName(code, name) && !name.IsEmpty())
        return FontGlyphIdOfName(name, gid);
    return false;
}

bool GFEncodingSimple::GlyphIndexToCode(int32_t gid, GSmallByteString& code)
{
    if (glyphDelegate_)
        return glyphDelegate_->GlyphIndexToCode(gid, code);
    if (gid < 0 || !HasFont())
        return false;
    if (!glyphToCodeBuilt_) {
        glyphToCodeBuilt_ = true;
        // Going downwards lets the lowest code win when several show the same glyph. If codes 32
        // and 160 both give glyph 3, 160 is entered first and then overwritten by 32. The loop
        // also fills glyphIdCache_ for all 256 codes.
        for (int c = 255; c >= 0; --c) {
            int32_t g = -1;
            if (CodeToGlyphIndex(GFByteCode(c), g))
                glyphToCode_[g] = uint8_t(c);
        }
    }
    auto it = glyphToCode_.find(gid);
    if (it == glyphToCode_.end())
        return false;
    code = GFByteCode(it->second);
    return true;
}

// Returns 1 without a font, 2 when the code shows no glyph of its own, and 0 when it does.
int32_t GFEncodingSimple::GetGlyphStatus(const GSmallByteString& code)
{
    if (!HasFont())
        return 1;
    int32_t gid = -1;
    if (!CodeToGlyphIndex(code, gid))
        return 2;
    // A glyph equal to glyph 0 counts as missing, but a code that maps to index 0 itself is
    // reported as 0.
    if (gid != 0 && font_.GetGlyph(gid) == font_.GetGlyph(0))
        return 2;
    return 0;
}

void GFEncodingSimple::GetCodeRanges(GFCodeRanges& ranges)
{
    ranges.clear();
    ranges.emplace_back(GFByteCode(0), GFByteCode(255));
}

bool GFEncodingSimple::MapCodeToGlyphName(const GSmallByteString& code, GBuffer& name)
{
    name.SetLength(0);
    if (code.GetLength() != 1)
        return false;
    auto d = differences_.find(code.GetData()[0]);
    if (d != differences_.end()) {
        name = d->second;
        // An empty difference means no name, and the base encoding is not asked.
        return !name.IsEmpty();
    }
    if (baseEncoding_)
        return baseEncoding_->CodeToGlyphName(code, name) != 0 && !name.IsEmpty();
    return false;
}

// Leaves the code empty when the name is not encoded. Differences are searched first, as they
// override the base.
void GFEncodingSimple::MapGlyphNameToCode(const GBuffer& name, GSmallByteString& code)
{
    code.Clear();
    for (const auto& [c, n] : differences_)
        if (n == name) {
            code = GFByteCode(c);
            return;
        }
    if (!baseEncoding_)
        return;
    baseEncoding_->GlyphNameToCode(name, code);
    // The base may answer with a code that a difference has taken over. With 65 changed to "B",
    // the base still gives 65 for "A", but that byte would now show "B", so the answer is dropped.
    if (code.GetLength() == 1 && differences_.count(code.GetData()[0]))
        code.Clear();
}

bool GFEncodingSimple::MapCodeToUnicode(const GSmallByteString& code, GBuffer& unicode)
{
    unicode.SetLength(0);
    GBuffer name;
    if (CodeToGlyphName(code, name) && !name.IsEmpty()) {
        GSmallByteString u;
        GUnicodeEncoding::GetInstance()->GlyphNameToCode(name, u);
        if (!u.IsEmpty())
            UnicodeCodeToText(u, unicode);
    }
    int32_t gid = -1;
    // The font's own Unicode value is used only when the glyph name led to nothing, so a known
    // name takes precedence over the font's data.
    if (unicode.IsEmpty() && CodeToGlyphIndex(code, gid)) {
        GSmallByteString u;
        if (font_.GetGlyphUnicode(gid, lookupMode_, u) && !u.IsEmpty())
            UnicodeCodeToText(u, unicode);
    }
    return !unicode.IsEmpty();
}

bool GFEncodingSimple::MapUnicodeToBytes(uint16_t unit, GBuffer& bytes)
{
    GBufferArray names;
    GUnicodeEncoding::GetInstance()->GetGlyphNames(GSmallByteString::FromUInt16(unit), names);
    // One Unicode value can have several glyph names; the first that this encoding can express is
    // used. Nothing is appended when none fits.
    for (const GBuffer& n : names) {
        GSmallByteString c;
        GlyphNameToCode(n, c);
        if (!c.IsEmpty()) {
            bytes.Append(c);
            return true;
        }
    }
    return false;
}

bool GFEncodingSimple::GetReplacementCode(GSmallByteString& code)
{
    uint8_t b = 0;
    // A question mark is preferred, and .notdef serves only if the encoding lacks one.
    if (GlyphNameToByte(GBuffer("question"), b) || GlyphNameToByte(GBuffer(".notdef"), b)) {
        code = GFByteCode(b);
        return true;
    }
    return false;
}

// Converts byte by byte by way of glyph names. The source must be a GFEncodingSimple, because it
// is cast without a check. When a byte can be neither converted nor replaced the call fails, and
// out keeps what was converted up to there.
int32_t GFEncodingSimple::ConvertFromSameKind(const GBuffer& text, GEncoding* source, GBuffer& out)
{
    out.SetLength(0);
    auto* src = static_cast<GFEncodingSimple*>(source);
    GSmallByteString replacement;
    if (!GetReplacementCode(replacement))
        replacement.Clear();
    // With the same font on both sides the names come straight from the two encodings' own tables,
    // and a nameless code is carried over as .notdef.
    bool shared = HasFont() && src->HasFont() && src->font_ == font_;
    int32_t result = kGConvertOK;
    for (int32_t i = 0; i < text.GetLength(); ++i) {
        GSmallByteString c = GFByteCode(text.GetData()[i]);
        GBuffer name;
        if (shared) {
            if (!src->MapCodeToGlyphName(c, name))
                name = ".notdef";
        } else {
            src->CodeToGlyphName(c, name);
        }
        GSmallByteString mine;
        if (!name.IsEmpty()) {
            if (shared)
                MapGlyphNameToCode(name, mine);
            else
                GlyphNameToCode(name, mine);
        }
        if (mine.GetLength() == 1) {
            out.Append(mine);
            continue;
        }
        GBuffer one, converted;
        one.AppendByte(text.GetData()[i]);
        // Only a clean result is accepted here. If the general conversion had to substitute
        // something, this encoding's own replacement is used instead and the result is marked as
        // replaced.
        if (ConvertFromOther(one, source, converted) == kGConvertOK) {
            out.Append(converted);
        } else if (replacement.GetLength() == 1) {
            out.Append(replacement);
            result = kGConvertReplaced;
        } else {
            return kGConvertFailed;
        }
    }
    return result;
}

bool GFEncodingSimple::GlyphNameToByte(const GBuffer& name, uint8_t& byte)
{
    GSmallByteString c;
    GlyphNameToCode(name, c);
    // A longer or empty code cannot be given as one byte, so it counts as not found.
    if (c.GetLength() != 1)
        return false;
    byte = c.GetData()[0];
    return true;
}

bool GFEncodingSimple::ByteToGlyphName(uint8_t byte, GBuffer& name)
{
    name.SetLength(0);
    return CodeToGlyphName(GFByteCode(byte), name) != 0;
}

bool GFEncodingSimple::TryGetGlyphForByte(uint8_t byte, GFGlyph& glyph)
{
    // Tested before the cache, so that a glyph fetched earlier is not handed out while access is
    // locked.
    if (HasFont() && font_.IsGlyphAccessLocked())
        throw GFException(kGFErrGlyphAccess);
    if (glyphCache_[byte].IsValid()) {
        glyph = glyphCache_[byte];
        return true;
    }
    GFGlyph g;
    bool ok = FindGlyph(GFByteCode(byte), g);
    // A failed lookup stores an invalid glyph, which the test above does not take as a hit, so the
    // next call searches again. The caller's glyph is reset too.
    glyphCache_[byte] = ok ? g : GFGlyph();
    glyph = glyphCache_[byte];
    return ok && glyph.IsValid();
}

GFGlyph GFEncodingSimple::GetGlyphForByte(uint8_t byte)
{
    GFGlyph g;
    if (!TryGetGlyphForByte(byte, g))
        throw GFException(kGFErrGlyphNotFound);
    return g;
}

// Goes from name to code to glyph index, so it finds only glyphs this encoding can reach, even if
// the font has others by name.
bool GFEncodingSimple::TryGetGlyphByName(const GBuffer& name, GFGlyph& glyph)
{
    GSmallByteString c;
    GlyphNameToCode(name, c);
    int32_t gid = -1;
    if (c.IsEmpty() || !CodeToGlyphIndex(c, gid))
        return false;
    glyph = font_.GetGlyph(gid);
    return glyph.IsValid();
}

GFGlyph GFEncodingSimple::GetGlyphByName(const GBuffer& name)
{
    GFGlyph g;
    if (!TryGetGlyphByName(name, g))
        throw GFException(kGFErrGlyphNotFound);
    return g;
}
