// Font objects against FreeType on real fonts: outlines point by point,
// advances, names, embedding bits, CID system information, AFM kerning.
#include "GFTestFonts.h"
#include "foundation/GEncoding.h"

#include FT_OUTLINE_H
#include FT_CID_H
#include FT_TYPE1_TABLES_H

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer runtime's allocation hooks (its headers are not installed).
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                         void (*)(const volatile void*));
#endif
#include <iconv.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <iterator>
#include <map>
#include <set>
#include <fstream>
#include <sstream>

namespace {
// The peer's outline in the form our glyphs take: FreeType's decomposition with
// quadratic pieces raised to cubic ones and lines to the current point dropped.
struct PeerWalk {
    // The list is flat. A kind is followed by two numbers for a move or line, six for a curve and
    // none for a close, so a reader must step by the kind.
    std::vector<double> values;  // kind, then coordinates
    // cx and cy hold the current point, which conic curves and the test for empty lines need. sx
    // and sy hold the start of the contour until its move is written.
    double cx = 0, cy = 0, sx = 0, sy = 0;
    // pending means a move was seen but not yet written; drawing means the contour has a written
    // segment and still needs its close.
    bool pending = false, drawing = false;
    // Writes the delayed move just before the first real segment. A contour without segments
    // therefore leaves neither a move nor a close in the list.
    void Begin()
    {
        if (pending) {
            values.insert(values.end(), {double(kGMoveTo), sx, sy});
            pending = false;
            drawing = true;
        }
    }
};

// FreeType reports no end of contour, so each move closes the contour before it. No move follows
// the last contour, and CompareFace closes that one after the decomposition.
int PMove(const FT_Vector* to, void* u)
{
    auto& w = *static_cast<PeerWalk*>(u);
    if (w.drawing)
        w.values.push_back(kGClosePath);
    w.drawing = false;
    w.sx = w.cx = double(to->x);
    w.sy = w.cy = double(to->y);
    w.pending = true;
    return 0;
}
int PLine(const FT_Vector* to, void* u)
{
    auto& w = *static_cast<PeerWalk*>(u);
    // The test comes before Begin, so a line of no length neither writes the delayed move nor
    // marks the contour as drawn.
    if (double(to->x) == w.cx && double(to->y) == w.cy)
        return 0;
    w.Begin();
    w.cx = double(to->x);
    w.cy = double(to->y);
    w.values.insert(w.values.end(), {double(kGLineTo), w.cx, w.cy});
    return 0;
}
int PConic(const FT_Vector* c, const FT_Vector* to, void* u)
{
    auto& w = *static_cast<PeerWalk*>(u);
    w.Begin();
    double qx = double(c->x), qy = double(c->y), px = double(to->x), py = double(to->y);
    // Each cubic control point lies two thirds of the way from an end point to the quadratic
    // control point. From 0 through 30 to 60 the controls become (60 + 0) / 3 = 20 and (60 + 60) /
    // 3 = 40. The old cx and cy are the start point, so they may change only after this line.
    w.values.insert(w.values.end(), {double(kGCurveTo), (2 * qx + w.cx) / 3, (2 * qy + w.cy) / 3, (2 * qx + px) / 3,
                                     (2 * qy + py) / 3, px, py});
    w.cx = px;
    w.cy = py;
    return 0;
}
int PCubic(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* u)
{
    auto& w = *static_cast<PeerWalk*>(u);
    w.Begin();
    w.values.insert(w.values.end(), {double(kGCurveTo), double(c1->x), double(c1->y), double(c2->x), double(c2->y),
                                     double(to->x), double(to->y)});
    w.cx = double(to->x);
    w.cy = double(to->y);
    return 0;
}

// Flattens one of our outlines into the same list of kinds and coordinates that PeerWalk builds,
// so that the two can be compared value by value.
std::vector<double> OurValues(const GPath& path)
{
    std::vector<double> v;
    GOutlinePathReader r(path);
    while (r.Next()) {
        GPoint a, b, c;
        switch (r.GetKind()) {
        case kGMoveTo:
        case kGLineTo:
            a = r.GetPoint();
            v.insert(v.end(), {double(r.GetKind()), a.x, a.y});
            break;
        case kGCurveTo:
            r.GetCurve(a, b, c);
            v.insert(v.end(), {double(kGCurveTo), a.x, a.y, b.x, b.y, c.x, c.y});
            break;
        case kGClosePath:
            v.push_back(kGClosePath);
            break;
        default:
            // The peer's list never holds -1, so an unexpected kind shows up as a difference
            // instead of being skipped.
            v.push_back(-1);
        }
    }
    return v;
}

// Whether the face's Mac Roman map (1,0) maps a code whose character, as iconv
// reads Mac Roman, is c to glyph g.
bool MacRomanGives(FT_Face face, uint32_t c, FT_UInt g)
{
    FT_CharMap mac = nullptr;
    for (FT_Int i = 0; i < face->num_charmaps && !mac; ++i)
        if (face->charmaps[i]->platform_id == 1 && face->charmaps[i]->encoding_id == 0)
            mac = face->charmaps[i];
    // The caller may be working with another charmap, so the selected one is remembered and put
    // back before returning.
    FT_CharMap selected = face->charmap;
    if (!mac || FT_Set_Charmap(face, mac) != 0)
        return false;
    bool gives = false;
    iconv_t cd = iconv_open("UTF-32BE", "MACINTOSH");
    // Several Mac codes can lead to the same glyph, so the search goes on until one of them also
    // decodes to c.
    for (uint32_t m = 0; m < 256 && !gives && cd != iconv_t(-1); ++m) {
        if (FT_Get_Char_Index(face, m) != g)
            continue;
        char in[1] = {char(m)}, out[4] = {};
        char *ip = in, *op = out;
        size_t il = 1, ol = 4;
        // ol reaches 0 only when all four output bytes were written. They are then joined with the
        // highest byte first: Mac Roman 0x80 gives 00 00 00 C4, which is 0xC4.
        if (iconv(cd, &ip, &il, &op, &ol) != size_t(-1) && ol == 0)
            gives = (uint32_t(uint8_t(out[0])) << 24 | uint32_t(uint8_t(out[1])) << 16 |
                     uint32_t(uint8_t(out[2])) << 8 | uint8_t(out[3])) == c;
    }
    if (cd != iconv_t(-1))
        iconv_close(cd);
    FT_Set_Charmap(face, selected);
    return gives;
}

// Our Unicode table against FreeType's walks of the face's Unicode maps: every
// code of every map is found. Where the maps disagree on a code, the first map
// that has it answers: the TrueType object reads the Windows BMP map (3,1)
// first, then the Mac Roman map and the glyph names, then the other Unicode
// maps in the face's order; the other objects read the maps in the face's
// order, a map repeating the platform and encoding of an earlier one unread.
void CompareUnicode(const GFFont& ours, FT_Face peer, const std::string& what)
{
    // The kind decides both the reading order built below and whether a differing answer may be
    // explained by the Mac Roman map or a glyph name.
    const bool trueType = ours.GetKind() == &kGFKindFontTrueType;
    std::vector<FT_CharMap> order;
    std::set<std::pair<int, int>> seen;
    for (FT_Int i = 0; i < peer->num_charmaps; ++i) {
        FT_CharMap m = peer->charmaps[i];
        // The set takes each platform and encoding pair once, so a repeated pair is skipped. Maps
        // that are not Unicode are turned away first and do not enter the set.
        if (m->encoding != FT_ENCODING_UNICODE || !seen.emplace(m->platform_id, m->encoding_id).second)
            continue;
        if (trueType && m->platform_id == 3 && m->encoding_id == 1)
            order.insert(order.begin(), m);
        else
            order.push_back(m);
    }
    // codes gathers every glyph that some map gives a code, so a set with more than one member
    // marks a disagreement.
    std::map<uint32_t, std::set<FT_UInt>> codes;
    std::map<uint32_t, FT_UInt> first;  // the glyph of the first map in that order
    std::set<uint32_t> windowsBmp;
    FT_CharMap selected = peer->charmap;
    for (FT_CharMap m : order) {
        if (FT_Set_Charmap(peer, m) != 0)
            continue;
        FT_UInt g = 0;
        // FreeType sets g to 0 when a map has no further code, and that ends the walk.
        for (FT_ULong c = FT_Get_First_Char(peer, &g); g != 0; c = FT_Get_Next_Char(peer, c, &g)) {
            codes[uint32_t(c)].insert(g);
            // emplace leaves an existing entry alone, so the map walked earliest keeps its answer.
            // This makes the sequence in order decisive.
            first.emplace(uint32_t(c), g);
            if (m->platform_id == 3 && m->encoding_id == 1)
                windowsBmp.insert(uint32_t(c));
        }
    }
    FT_Set_Charmap(peer, selected);
    GFFontImp* imp = ours.GetFontImp();
    // Our table may hold more codes than the peer's Unicode maps, because a TrueType font also
    // takes codes from the Mac Roman map and glyph names. A smaller table means lost codes.
    EXPECT_GE(imp->GetUnicodeCount(), codes.size()) << what;
    int32_t wrong = 0, disagreeing = 0;
    for (const auto& [c, glyphs] : codes) {
        // The key is two bytes for a code in the BMP and four beyond it: 0x41 uses 2, 0x1D434 uses
        // 4.
        const int32_t g = imp->FindGlyphIndexByUnicode(GSmallByteString(c, c < 0x10000 ? 2 : 4), 0);
        bool same = g == int32_t(first[c]);
        if (glyphs.size() > 1)
            ++disagreeing;
        // The exception is narrow: a code in the Windows BMP map must match exactly, since that
        // map is read first, and a missing glyph is not excused.
        if (!same && trueType && !windowsBmp.count(c) && g > 0) {
            // Only the Mac Roman map or a glyph's name, read before the later
            // maps, can have given the code another glyph of that code.
            GBuffer name;
            GSmallByteString u;
            GUnicodeEncoding* ue = GUnicodeEncoding::GetInstance();
            // The comma operator first fills u and then tests its length, so the value is read
            // only after a conversion that gave two or four bytes.
            const bool byName = ue && imp->FindGlyphName(g, 0, name) && !name.IsEmpty() &&
                                (ue->GlyphNameToCode(name, u), u.GetLength() == 2 || u.GetLength() == 4) &&
                                u.ToUInt() == c;
            same = byName || MacRomanGives(peer, c, FT_UInt(g));
        }
        // Every mismatch is counted, but only the first three are printed, so a badly wrong table
        // does not flood the output. The total is checked after the loop.
        if (!same && ++wrong < 4)
            ADD_FAILURE() << what << " U+" << std::hex << c << std::dec << " gives glyph " << g << ", the first map "
                          << first[c];
    }
    EXPECT_EQ(wrong, 0) << what << " (" << disagreeing << " codes on which the maps disagree)";
}

// Compares every (or every stride-th) glyph of our font with the peer face
// loaded the same way; returns the glyphs compared.
int32_t CompareFace(const GFFont& ours, FT_Face peer, const std::string& what)
{
    bool scaled = false;
    FT_UInt upm = peer->units_per_EM;
    // Fonts whose driver has its own hinter are loaded at a pixel size of at most 1000, others in
    // unscaled font units. If setting the size fails, scaled stays false and the unscaled path is
    // used.
    if (peer->face_flags & FT_FACE_FLAG_HINTER) {
        FT_UInt px = upm < 1000 ? upm : 1000;
        scaled = FT_Set_Pixel_Sizes(peer, px, px) == 0;
    }
    EXPECT_EQ(ours.GetGlyphCount(), peer->num_glyphs) << what;
    GString ps;
    ours.GetPostScriptName(ps);
    const char* peerPs = FT_Get_Postscript_Name(peer);
    EXPECT_EQ(ps.ToUTF8(), peerPs ? peerPs : "") << what;
    int32_t flags = 0;
    ours.GetEmbeddingFlags(flags);
    // For a Type 1 font the flags are compared only when FreeType reports some; for other kinds a
    // zero must match too.
    if (ours.GetKind() != &kGFKindFontType1 || FT_Get_FSType_Flags(peer) != 0) {
        EXPECT_EQ(flags, FT_Get_FSType_Flags(peer)) << what;
    }
    // Brings font units to 1000 per em: with 2048 units per em the factor is 1000 / 2048 =
    // 0.48828125.
    double scale = upm == 1000 ? 1.0 : 1000.0 / upm;
    EXPECT_DOUBLE_EQ(ours.GetAscender(), peer->ascender * scale) << what;
    EXPECT_DOUBLE_EQ(ours.GetDescender(), peer->descender * scale) << what;
    if (FT_IS_SFNT(peer))
        CompareUnicode(ours, peer, what);

    int32_t n = int32_t(peer->num_glyphs);
    // Large fonts are sampled to limit the run time; fonts with up to 6000 glyphs are compared in
    // full.
    int32_t stride = n > 6000 ? 97 : 1;
    int32_t compared = 0;
    // The two zeros at the end are the shift and delta of the decomposition, so coordinates reach
    // the callbacks unchanged.
    static const FT_Outline_Funcs funcs = {PMove, PLine, PConic, PCubic, 0, 0};
    // The last glyph is visited whatever the stride. With 10000 glyphs and stride 97 the walk
    // reaches 9991; another full stride would pass the end, so it steps by 9999 - 9991 = 8.
    for (int32_t g = 0; g < n; g += (g + stride < n || g == n - 1) ? stride : (n - 1 - g)) {
        FT_Int32 load = FT_LOAD_NO_BITMAP | (scaled ? 0 : FT_LOAD_NO_SCALE);
        FT_Set_Transform(peer, nullptr, nullptr);
        // Glyphs that fail to load or have no outline are passed over and not counted, which is
        // why CompareFile requires a result above 0.
        if (FT_Load_Glyph(peer, FT_UInt(g), load) != 0 || peer->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
            if (g == n - 1)
                break;
            continue;
        }
        PeerWalk w;
        FT_Outline_Decompose(&peer->glyph->outline, &funcs, &w);
        // Closes the last contour, which no later move has closed.
        if (w.drawing)
            w.values.push_back(kGClosePath);
        double s = 1;
        // x_scale is a 16.16 factor from font units to 1/64 pixel, and its inverse undoes the
        // scaling. At 1000 pixels and 1000 units per em the factor is 64, so an outline coordinate
        // of 6400 goes back to 100.
        if (scaled && peer->size->metrics.x_scale != 0x10000)
            s = 1.0 / (double(peer->size->metrics.x_scale) / 65536.0);
        s *= scale;
        // When scaled, the linear advance is in 16.16 pixels: 600 * 65536 at 1000 pixels per em
        // gives a width of 600. Otherwise the advance is in font units, and s is only the factor
        // to 1000 per em.
        double width = scaled ? double(peer->glyph->linearHoriAdvance) / 65536.0 / peer->size->metrics.x_ppem * 1000.0
                              : double(peer->glyph->advance.x) * s;
        GFGlyph glyph = ours.GetGlyph(g);
        EXPECT_NEAR(glyph.GetWidth(), width, 1e-9) << what << " glyph " << g;
        std::vector<double> mine = OurValues(glyph.GetOutline());
        // Lists of equal length are a precondition of the walk below, which uses one index for
        // both.
        if (mine.size() != w.values.size()) {
            ADD_FAILURE() << what << " glyph " << g << ": " << mine.size() << " values, peer " << w.values.size();
        } else {
            // The index stands on a kind at the top of each round. Kinds must be equal;
            // coordinates may differ by one part in 10^9, with a floor of 1e-9 for small values. A
            // curve moves the index on by 7, a line by 3, a close by 1.
            size_t i = 0;
            bool same = true;
            while (i < mine.size() && same) {
                int kindCode = int(w.values[i]);
                same = int(mine[i]) == kindCode;
                int coords = kindCode == kGCurveTo ? 6 : kindCode == kGClosePath ? 0 : 2;
                for (int k = 1; k <= coords && same; ++k)
                    same = std::fabs(mine[i + k] - w.values[i + k] * s) <= 1e-9 * std::max(1.0, std::fabs(mine[i + k]));
                i += 1 + coords;
            }
            EXPECT_TRUE(same) << what << " glyph " << g << " differs at value " << i;
        }
        ++compared;
        if (g == n - 1)
            break;
    }
    return compared;
}

// Opens the file once to learn its number of faces, then compares either each member of the
// collection or the single font. It returns nothing because the ASSERT macros need a void
// function.
void CompareFile(const std::string& path)
{
    GFPeerLibrary lib;
    FT_Face first = lib.Open(path);
    ASSERT_TRUE(first) << path;
    FT_Long faces = first->num_faces;
    FT_Done_Face(first);
    GFParsedStream h(GFTestPath(path));
    if (faces > 1) {
        GFFontCollection c(h);
        ASSERT_EQ(c.GetCount(), faces) << path;
        for (FT_Long i = 0; i < faces; ++i) {
            FT_Face peer = lib.Open(path, i);
            GFFont member = c.GetFont(int32_t(i));
            EXPECT_GT(CompareFace(member, peer, path + "#" + std::to_string(i)), 0);
            FT_Done_Face(peer);
            // A member opened again on its own is the same font.
            GFFont again(static_cast<GFParsedStreamImp*>(
                GFParsedStreamFactory::GetInstance()->OpenFaceFromFile(GFTestPath(path), int32_t(i))));
            GString a, b;
            member.GetPostScriptName(a);
            again.GetPostScriptName(b);
            EXPECT_EQ(a.ToUTF8(), b.ToUTF8());
            EXPECT_EQ(member.GetGlyphCount(), again.GetGlyphCount());
            EXPECT_TRUE(member.GetGlyph(1).GetOutline() == again.GetGlyph(1).GetOutline());
        }
        // Asking twice for the same member must give fonts that compare equal.
        EXPECT_TRUE(c.GetFont(0) == c.GetFont(0));
        // Valid indexes run from 0 to faces - 1, so the first index past the end and a negative
        // one must both raise 700021.
        EXPECT_EQ(GFTestCode([&] { c.GetFont(int32_t(faces)); }), 700021);
        EXPECT_EQ(GFTestCode([&] { c.GetFont(-1); }), 700021);
    } else {
        FT_Face peer = lib.Open(path);
        GFFont f(h);
        EXPECT_GT(CompareFace(f, peer, path), 0);
        FT_Done_Face(peer);
    }
}
}  // namespace

TEST(GFFontPeer, UrwType1AndOpenType)
{
    auto files = GFTestFiles(kUrwType1, {".t1"});
    auto otf = GFTestFiles(kUrwOpenType, {".otf"});
    files.insert(files.end(), otf.begin(), otf.end());
    // The floor makes the test fail when the fonts are not installed, where an empty list would
    // pass without comparing anything.
    ASSERT_GE(files.size(), 70u);
    for (const std::string& f : files)
        CompareFile(f);
}

TEST(GFFontPeer, DejaVu)
{
    auto files = GFTestFiles(kDejaVu, {".ttf"});
    // 6 of fonts-dejavu-core and 16 of fonts-dejavu-extra, both installed by scripts/setup-deps.
    ASSERT_GE(files.size(), 20u) << "the DejaVu fonts of fonts-dejavu-core and fonts-dejavu-extra";
    for (const std::string& f : files)
        CompareFile(f);
}

namespace {
// Big-endian fields of a font file.
std::string Be16(uint32_t v) { return {char(v >> 8 & 0xFF), char(v & 0xFF)}; }
std::string Be32(uint32_t v) { return Be16(v >> 16) + Be16(v & 0xFFFF); }
// Reads a field of the given number of bytes, highest first. The caller must keep the range inside
// the string. The cast to uint8_t stops bytes of 0x80 and above from being extended with sign
// bits.
uint32_t ReadBe(const std::string& s, size_t at, int bytes)
{
    uint32_t v = 0;
    for (int i = 0; i < bytes; ++i)
        v = v << 8 | uint8_t(s[at + size_t(i)]);
    return v;
}

// The font file with one table replaced: the directory is written again with
// every table's new place (neither reader checks the checksums).
std::string ReplaceTable(const std::string& font, const std::string& tag, const std::string& data)
{
    const uint32_t n = ReadBe(font, 4, 2);
    // The 12 bytes ahead of the directory can be copied unchanged because the number of tables
    // stays the same.
    std::string head = font.substr(0, 12), body;
    std::vector<std::string> tables;
    for (uint32_t i = 0; i < n; ++i) {
        const size_t e = 12 + 16 * size_t(i);
        // A directory record is 16 bytes: tag, checksum, offset and length, four bytes each. The
        // offset is therefore read at e + 8 and the length at e + 12.
        tables.push_back(font.substr(e, 4) == tag ? data
                                                  : font.substr(ReadBe(font, e + 8, 4), ReadBe(font, e + 12, 4)));
    }
    // Table data begins right after the directory; with 10 tables that is 12 + 160 = 172.
    size_t at = 12 + 16 * size_t(n);
    for (uint32_t i = 0; i < n; ++i) {
        const size_t e = 12 + 16 * size_t(i);
        head += font.substr(e, 8) + Be32(uint32_t(at)) + Be32(uint32_t(tables[i].size()));
        // Pads each table to a multiple of four: 10 bytes get 2 more, 12 get none. The directory
        // keeps the unpadded length, and at must advance by the padded one or later offsets would
        // be wrong.
        body += tables[i] + std::string((4 - tables[i].size() % 4) % 4, '\0');
        at += tables[i].size() + (4 - tables[i].size() % 4) % 4;
    }
    return head + body;
}

// Returns the table's bytes, or an empty string when the font has no such table.
std::string TableOf(const std::string& font, const std::string& tag)
{
    for (uint32_t i = 0, n = ReadBe(font, 4, 2); i < n; ++i) {
        const size_t e = 12 + 16 * size_t(i);
        if (font.substr(e, 4) == tag)
            return font.substr(ReadBe(font, e + 8, 4), ReadBe(font, e + 12, 4));
    }
    return {};
}

// A cmap rebuilt from the font's own: each of the records `front` comes just
// ahead of the font's own record of the same platform and encoding (or first),
// then come the font's own subtables, then the subtables `added` (a front
// record names added subtable k by offset -1 - k). `declared` replaces the record count.
struct GFCMapRecord {
    uint16_t platform, encoding;
    // Wider than the 32-bit field so that it can hold both negative references to added subtables
    // and large offsets such as 0xFFFFFFF0. An offset that is not negative is written as given.
    int64_t offset;
};
std::string RebuildCMap(const std::string& cmap, const std::vector<GFCMapRecord>& front,
                        const std::vector<std::string>& added, uint32_t declared = 0)
{
    const uint32_t own = ReadBe(cmap, 2, 2);
    // Each new record takes 8 bytes ahead of the subtables, so the font's own offsets grow by that
    // much: two records move them by 16.
    const uint32_t shift = uint32_t(front.size()) * 8;
    std::string body = cmap.substr(4 + 8 * size_t(own));
    std::vector<uint32_t> addedAt;
    // The added subtables follow the font's own, so the first begins after the 4-byte header, the
    // enlarged record list and the old body. Offsets count from the start of the table.
    uint32_t at = 4 + 8 * (uint32_t(front.size()) + own) + uint32_t(body.size());
    for (const std::string& a : added) {
        addedAt.push_back(at);
        at += uint32_t(a.size());
    }
    // A declared value of 0 means the true count; any other value goes into the header without
    // adding records.
    std::string out = Be16(0) + Be16(declared ? declared : uint32_t(front.size()) + own);
    auto record = [&](const GFCMapRecord& r) {
        out += Be16(r.platform) + Be16(r.encoding) +
               Be32(r.offset < 0 ? addedAt[size_t(-1 - r.offset)] : uint32_t(r.offset));
    };
    std::vector<bool> placed(front.size());
    for (size_t k = 0; k < front.size(); ++k) {
        bool paired = false;
        for (uint32_t i = 0; i < own && !paired; ++i)
            paired = front[k].platform == ReadBe(cmap, 4 + 8 * size_t(i), 2) &&
                     front[k].encoding == ReadBe(cmap, 4 + 8 * size_t(i) + 2, 2);
        // A record whose platform and encoding the font does not use has no partner to stand ahead
        // of, so it is written before the font's records.
        if (!paired) {
            record(front[k]);
            placed[k] = true;
        }
    }
    for (uint32_t i = 0; i < own; ++i) {
        const size_t e = 4 + 8 * size_t(i);
        // placed keeps a front record from being written again if the font has several records
        // with the same platform and encoding.
        for (size_t k = 0; k < front.size(); ++k)
            if (!placed[k] && front[k].platform == ReadBe(cmap, e, 2) && front[k].encoding == ReadBe(cmap, e + 2, 2)) {
                record(front[k]);
                placed[k] = true;
            }
        out += cmap.substr(e, 4) + Be32(ReadBe(cmap, e + 4, 4) + shift);
    }
    out += body;
    for (const std::string& a : added)
        out += a;
    return out;
}

// A format 12 subtable header claiming `length` bytes and `groups` groups,
// followed by one group mapping "A" to glyph 5.
std::string Format12(uint32_t length, uint32_t groups)
{
    // The string is 28 bytes long, 16 of header and 12 for the group, whatever length and groups
    // claim. That gap is what the damaged cases use.
    return Be16(12) + Be16(0) + Be32(length) + Be32(0) + Be32(groups) + Be32(0x41) + Be32(0x41) + Be32(5);
}

#if defined(__SANITIZE_ADDRESS__)
// The largest single allocation since the watch was reset (sanitizer builds).
std::atomic<size_t> gLargestAllocation{0};
// The hook stays installed for the rest of the process, and this switch limits recording to the
// stretch under test.
std::atomic<bool> gWatching{false};
void WatchAllocation(const volatile void*, size_t size)
{
    if (gWatching.load(std::memory_order_relaxed) && size > gLargestAllocation.load(std::memory_order_relaxed))
        gLargestAllocation.store(size, std::memory_order_relaxed);
}
// The installer takes a pair of hooks; frees are of no interest here, so this one does nothing.
void WatchFree(const volatile void*) {}
#endif
}  // namespace

TEST(GFFontPeer, DamagedCharacterMapsAreBoundedByTheTable)
{
    const std::string path = kDejaVu + "/DejaVuSerif.ttf";
    ASSERT_TRUE(GFTestExists(path));
    std::string font;
    {
        std::ifstream in(path, std::ios::binary);
        font.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    const std::string cmap = TableOf(font, "cmap");
    ASSERT_GT(cmap.size(), 4u);
#if defined(__SANITIZE_ADDRESS__)
    // As a static, the installation runs once per process, even if the test is repeated.
    static const bool hooked = __sanitizer_install_malloc_and_free_hooks(WatchAllocation, WatchFree) != 0;
    EXPECT_TRUE(hooked);
#endif
    // Copies of the font's two format 12 records (0,4) and (3,10) put just ahead
    // of the good ones, pointing at subtables FreeType refuses and skips.
    struct Case {
        // The text names the case in failure messages. In the 4 GB case the group count works out
        // at 357913938, which fits the claimed length, so comparing those two fields shows nothing
        // wrong; only the real size of the table does.
        const char* what;
        std::string cmap;
    } cases[] = {
        {"a subtable longer than the cmap table",
         RebuildCMap(cmap, {{0, 4, -1}, {3, 10, -1}}, {Format12(0x7FFFFFF0, 1)})},
        {"a subtable length and group count of 4 GB",
         RebuildCMap(cmap, {{0, 4, -1}, {3, 10, -1}}, {Format12(0xFFFFFFF0, (0xFFFFFFF0 - 16) / 12)})},
        {"a group count beyond the subtable's own length",
         RebuildCMap(cmap, {{0, 4, -1}, {3, 10, -1}}, {Format12(28, 1000)})},
        {"a header cut off by the end of the table",
         RebuildCMap(cmap, {{0, 4, -1}, {3, 10, -1}}, {Format12(28, 1).substr(0, 6)})},
        {"a record pointing past the table", RebuildCMap(cmap, {{0, 4, 0x7FFFFFF0}, {3, 10, 0xFFFFFFF0}}, {})},
        {"more records declared than the table holds", RebuildCMap(cmap, {}, {}, 0xFFFF)},
    };
    GFPeerLibrary lib;
    // The process ID in the name keeps test processes that run at the same time from overwriting
    // each other's file.
    const auto file =
        std::filesystem::path(QX_TEST_TMP_DIR) / ("gf-damaged-cmap-" + std::to_string(::getpid()) + ".ttf");
    for (const Case& c : cases) {
        {
            // The stream is closed at the end of this block, so the whole file is written before
            // either library opens it.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            const std::string damaged = ReplaceTable(font, "cmap", c.cmap);
            out.write(damaged.data(), std::streamsize(damaged.size()));
        }
        FT_Face peer = lib.Open(file.string());
        ASSERT_TRUE(peer) << c.what;
#if defined(__SANITIZE_ADDRESS__)
        // The maximum is cleared before the watch starts, so an earlier case cannot affect this
        // one.
        gLargestAllocation = 0;
        gWatching = true;
#endif
        {
            GFFont ours(GFTestPath(file.string()));
            // The undamaged maps give FreeType's codes; the damaged copies add nothing.
            CompareUnicode(ours, peer, c.what);
            // The font's own maps must give "A" some other glyph; 5 could only come from the group
            // in a damaged subtable.
            EXPECT_NE(ours.GetFontImp()->FindGlyphIndexByUnicode(GSmallByteString(0x41, 2), 0), 5) << c.what;
        }
#if defined(__SANITIZE_ADDRESS__)
        gWatching = false;
        EXPECT_GT(gLargestAllocation.load(), 0u) << c.what;  // the watch sees the allocations
        // The limit is 16 MiB, far below the roughly 2 GB and 4 GB that the damaged headers claim,
        // so a buffer sized from a claimed length would exceed it.
        EXPECT_LT(gLargestAllocation.load(), size_t(16) << 20) << c.what;
#endif
        FT_Done_Face(peer);
    }
    std::filesystem::remove(file);
}

// A map (0,6) put ahead of the font's own, mapping "A" to the glyph of "B" and
// the font's first code beyond the BMP (or U+1D434) to the glyph of "C": the
// OpenType object reads it first, so it answers for both; the TrueType object
// reads the Windows BMP map first, so "A" keeps its glyph there.
TEST(GFFontPeer, MapsThatDisagreeAnswerInTheirReadingOrder)
{
    GFPeerLibrary lib;
    const auto file = std::filesystem::path(QX_TEST_TMP_DIR) / ("gf-disagreeing-" + std::to_string(::getpid()));
    for (const std::string& path : {kUrwOpenType + "/NimbusSans-Regular.otf", kDejaVu + "/DejaVuSerif.ttf"}) {
        ASSERT_TRUE(GFTestExists(path));
        std::string font;
        {
            std::ifstream in(path, std::ios::binary);
            font.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        FT_Face own = lib.Open(path);
        ASSERT_TRUE(own);
        ASSERT_EQ(FT_Select_Charmap(own, FT_ENCODING_UNICODE), 0);
        const FT_UInt a = FT_Get_Char_Index(own, 'A'), b = FT_Get_Char_Index(own, 'B'),
                      cg = FT_Get_Char_Index(own, 'C');
        FT_UInt g = 0;
        // Asks for the first code after 0xFFFF. If the map has none, g is 0 and the fixed code is
        // used, so the added map still has a second group.
        FT_ULong wide = FT_Get_Next_Char(own, 0xFFFF, &g);
        if (g == 0)
            wide = 0x1D434;
        FT_Done_Face(own);
        ASSERT_TRUE(a && b && cg);
        // The length is 16 + 2 * 12 = 40 for the two groups. Groups must be in ascending order,
        // which holds because 0x41 comes before any code beyond the BMP.
        const std::string added = Be16(12) + Be16(0) + Be32(40) + Be32(0) + Be32(2) + Be32(0x41) + Be32(0x41) +
                                  Be32(b) + Be32(uint32_t(wide)) + Be32(uint32_t(wide)) + Be32(cg);
        const std::string cmap = TableOf(font, "cmap");
        const std::string damaged = ReplaceTable(font, "cmap", RebuildCMap(cmap, {{0, 6, -1}}, {added}));
        {
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out.write(damaged.data(), std::streamsize(damaged.size()));
        }
        FT_Face peer = lib.Open(file.string());
        ASSERT_TRUE(peer) << path;
        // Confirms that FreeType accepted the added map and lists it first; without that the
        // comparison would not test the reading order.
        ASSERT_EQ(peer->charmaps[0]->encoding_id, 6) << path;
        GFFont ours(GFTestPath(file.string()));
        const bool trueType = ours.GetKind() == &kGFKindFontTrueType;
        CompareUnicode(ours, peer, path + " with a map ahead");
        GFFontImp* imp = ours.GetFontImp();
        EXPECT_EQ(imp->FindGlyphIndexByUnicode(GSmallByteString(0x41, 2), 0), int32_t(trueType ? a : b)) << path;
        // For a TrueType font the wide code is left to CompareUnicode, which allows for a glyph
        // name answering before the added map.
        if (!trueType) {
            EXPECT_EQ(imp->FindGlyphIndexByUnicode(GSmallByteString(uint32_t(wide), 4), 0), int32_t(cg)) << path;
        }
        FT_Done_Face(peer);
    }
    std::filesystem::remove(file);
}

TEST(GFFontPeer, CjkFontsEveryFaceOfTheCollections)
{
    // These two files must be present, since CompareFile asserts that they open. The Noto loop
    // covers whatever the directory listing returns.
    for (const std::string& f : {kIpaGothic, kWqy})
        CompareFile(f);
    for (const std::string& f : GFTestFiles(kNotoDir, {".ttc", ".otf"}))
        CompareFile(f);
}

TEST(GFFontPeer, CidSystemInformation)
{
    GFPeerLibrary lib;
    for (const auto& [path, index] : std::vector<std::pair<std::string, int>>{{kNotoSans, 0}, {kArtifexBullet, 0}}) {
        if (!GFTestExists(path))
            continue;
        FT_Face peer = lib.Open(path, index);
        ASSERT_TRUE(peer) << path;
        const char *r = nullptr, *o = nullptr;
        FT_Int s = 0;
        // The two strings belong to the face, so the face must stay open until they have been
        // compared.
        ASSERT_EQ(FT_Get_CID_Registry_Ordering_Supplement(peer, &r, &o, &s), 0) << path;
        GFParsedStream h(GFTestPath(path));
        // A collection has to be opened as such and its member taken by index; a plain file
        // becomes a font directly.
        GFFont f = h.GetKind() == &kGFKindFontCollection ? GFFontCollection(h).GetFont(index) : GFFont(h);
        GString reg, ord;
        int32_t sup = -1;
        // The kind selects the wrapper that can answer. sup starts at -1 so that a supplement of 0
        // can be told from a value that was not written.
        bool got = f.GetKind() == &kGFKindFontType1 ? GFFontType1(f).GetCIDSystemInfo(reg, ord, sup)
                                                    : GFFontCFF(f).GetCIDSystemInfo(reg, ord, sup);
        EXPECT_TRUE(got) << path;
        EXPECT_EQ(reg.ToUTF8(), r);
        EXPECT_EQ(ord.ToUTF8(), o);
        EXPECT_EQ(sup, s);
        if (f.GetKind() == &kGFKindFontType1)
            CompareFace(f, peer, path);
        FT_Done_Face(peer);
    }
    GString r, o;
    int32_t s = 0;
    // This Type 1 font is not CID-keyed, so the call must report that there is no such
    // information.
    EXPECT_FALSE(GFFontType1(GFTestPath(kUrwType1 + "/NimbusSans-Regular.t1")).GetCIDSystemInfo(r, o, s));
}

TEST(GFFontPeer, AfmKerningPairs)
{
    GFPeerLibrary lib;
    int32_t pairs = 0;
    for (const std::string& t1 : GFTestFiles(kUrwType1, {".t1"})) {
        // Cuts the three characters of ".t1", so "NimbusSans-Regular.t1" leads to
        // "NimbusSans-Regular.afm". Fonts without that file are passed over.
        std::string afm = t1.substr(0, t1.size() - 3) + ".afm";
        if (!GFTestExists(afm))
            continue;
        GFPathNameArray paths;
        paths.Append(GFTestPath(t1));
        paths.Append(GFTestPath(afm));
        GFFont f{GFParsedStream(paths)};
        FT_Face peer = lib.Open(t1);
        // Gives the peer the same AFM file that our font receives as its second path, so both take
        // kerning from one source.
        ASSERT_EQ(FT_Attach_File(peer, afm.c_str()), 0);
        std::ifstream in(afm);
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream ls(line);
            std::string kpx, a, b;
            int value = 0;
            // Only lines of the form "KPX first second number" pass; header lines and other
            // records fail the extraction or the keyword test.
            if (!(ls >> kpx >> a >> b >> value) || kpx != "KPX")
                continue;
            FT_UInt ga = FT_Get_Name_Index(peer, a.c_str()), gb = FT_Get_Name_Index(peer, b.c_str());
            FT_Vector v;
            ASSERT_EQ(FT_Get_Kerning(peer, ga, gb, FT_KERNING_UNSCALED, &v), 0);
            double x = 0, y = 0;
            ASSERT_TRUE(f.GetKerning(int32_t(ga), int32_t(gb), x, y));
            // Both checks are needed: one compares our value with FreeType's, the other with the
            // number in the file, so an error shared by both readers would still show.
            EXPECT_EQ(x, double(v.x)) << afm << " " << a << " " << b;
            EXPECT_EQ(x, double(value)) << afm << " " << a << " " << b;
            ++pairs;
        }
        FT_Done_Face(peer);
    }
    // Guards against a run in which no AFM file was found or no line was parsed.
    EXPECT_GT(pairs, 10000);
    // Starting from 1 shows that the refused call, with a negative glyph index, still sets x to 0.
    double x = 1, y = 1;
    GFFont sans(GFTestPath(kDejaVu + "/DejaVuSans.ttf"));
    EXPECT_FALSE(sans.GetKerning(-1, 3, x, y));
    EXPECT_EQ(x, 0);
}
