// Type 1 to CFF: the URW Type 1 fonts converted to CFF with Type 2
// charstrings and written as bytes; FreeType reads the result with the
// outlines it gives for the Type 1 font, our interpreter draws the same, and
// fontTools reads every charstring as Type 2 without subroutine errors.
#include "fontformats/GFCFFFromType1.h"

#include "GFTestFonts.h"

#include FT_OUTLINE_H
#include FT_CID_H
#include FT_MULTIPLE_MASTERS_H
#include FT_FONT_FORMATS_H

#include <cmath>
#include <fstream>
#include <sstream>

namespace {
struct Seg {
    std::vector<double> v;
};
// Contours hold segments, and segments hold coordinates: two numbers for the start point or a
// line, six for a cubic curve. The first segment of a contour is its start point, and the last two
// numbers of any segment are the point where it ends, which Clean relies on.
struct Walk {
    std::vector<std::vector<std::vector<double>>> contours;
};
// The user pointer u is the Walk that FromFace passes to FT_Outline_Decompose. The callbacks
// return 0 to go on. This one opens a contour; the line and curve callbacks add to the last one,
// so they need a move first, which FreeType sends at the start of each contour.
int WMove(const FT_Vector* to, void* u)
{
    static_cast<Walk*>(u)->contours.push_back({{double(to->x), double(to->y)}});
    return 0;
}
int WLine(const FT_Vector* to, void* u)
{
    static_cast<Walk*>(u)->contours.back().push_back({double(to->x), double(to->y)});
    return 0;
}
// Type 1 and CFF outlines have cubic curves and no conic ones. A nonzero result makes
// FT_Outline_Decompose stop, so a conic segment never enters a Walk in some other shape.
int WConic(const FT_Vector*, const FT_Vector*, void*) { return 1; }
int WCubic(const FT_Vector* a, const FT_Vector* b, const FT_Vector* to, void* u)
{
    static_cast<Walk*>(u)->contours.back().push_back(
        {double(a->x), double(a->y), double(b->x), double(b->y), double(to->x), double(to->y)});
    return 0;
}

// The contours with lines of no length and the closing line dropped.
Walk Clean(const Walk& w)
{
    Walk out;
    for (const auto& c : w.contours) {
        // The start point goes in first, so k.back() below is valid from the first round on.
        std::vector<std::vector<double>> k{c[0]};
        for (size_t i = 1; i < c.size(); ++i) {
            const auto& last = k.back();
            // The current point is the end of the last segment kept, not of the last one read.
            // After a dropped line both are the same point, so a whole run of lines without length
            // disappears.
            double lx = last[last.size() - 2], ly = last[last.size() - 1];
            if (c[i].size() == 2 && c[i][0] == lx && c[i][1] == ly)
                continue;
            k.push_back(c[i]);
        }
        // One source may draw the line back to the start and another leave it to the implied
        // close. Dropping it makes both equal: (0,0) (10,0) (10,5) (0,0) becomes (0,0) (10,0)
        // (10,5). A curve that ends at the start has six numbers and stays, since it carries
        // shape.
        if (k.size() > 1 && k.back().size() == 2 && k.back()[0] == k[0][0] && k.back()[1] == k[0][1])
            k.pop_back();
        // A contour that is down to its start point draws nothing, such as a move followed by
        // another move, so it is left out. As a result each contour in a cleaned Walk has at least
        // two segments.
        if (k.size() > 1)
            out.contours.push_back(k);
    }
    return out;
}

Walk FromFace(FT_Face face, FT_UInt g)
{
    // The two zeros are shift and delta: the coordinates reach the callbacks as they are in the
    // outline.
    static const FT_Outline_Funcs funcs = {WMove, WLine, WConic, WCubic, 0, 0};
    Walk w;
    // NO_SCALE gives the outline in font units, so two faces compare without choosing a size. A
    // glyph that does not load gives an empty Walk. The glyph also stays loaded in face->glyph,
    // and the first test reads the advance from there right after this call.
    if (FT_Load_Glyph(face, g, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING) == 0)
        FT_Outline_Decompose(&face->glyph->outline, &funcs, &w);
    return Clean(w);
}

Walk FromPath(const GOutlinePath& path)
{
    Walk w;
    GOutlinePathReader r(path);
    // Kinds other than move, line and curve are passed over. A close needs no segment of its own,
    // because Clean removes an explicit closing line from the other side too. GetCurve gives the
    // two control points and then the end, the same order WCubic stores.
    while (r.Next()) {
        GPoint a, b, c;
        if (r.GetKind() == kGMoveTo) {
            a = r.GetPoint();
            w.contours.push_back({{a.x, a.y}});
        } else if (r.GetKind() == kGLineTo) {
            a = r.GetPoint();
            w.contours.back().push_back({a.x, a.y});
        } else if (r.GetKind() == kGCurveTo) {
            r.GetCurve(a, b, c);
            w.contours.back().push_back({a.x, a.y, b.x, b.y, c.x, c.y});
        }
    }
    return Clean(w);
}

bool Same(const Walk& a, const Walk& b, double tol)
{
    // The structure is compared before the numbers: the same count of contours, of segments and of
    // coordinates per segment. The last check keeps a line from being matched with a curve, and
    // all of them keep the indexing of b in range. Contours must come in the same order and start
    // at the same point.
    if (a.contours.size() != b.contours.size())
        return false;
    for (size_t i = 0; i < a.contours.size(); ++i) {
        if (a.contours[i].size() != b.contours[i].size())
            return false;
        for (size_t s = 0; s < a.contours[i].size(); ++s) {
            if (a.contours[i][s].size() != b.contours[i][s].size())
                return false;
            for (size_t k = 0; k < a.contours[i][s].size(); ++k)
                if (std::fabs(a.contours[i][s][k] - b.contours[i][s][k]) > tol)
                    return false;
        }
    }
    return true;
}

std::string Dump(const Walk& w)
{
    std::ostringstream s;
    for (const auto& c : w.contours) {
        for (const auto& seg : c) {
            // The number of coordinates tells the kind, so the start point of a contour is printed
            // as L like a line; the bar marks the end of a contour.
            s << (seg.size() == 2 ? " L" : " C");
            for (double v : seg)
                s << " " << v;
        }
        s << " |";
    }
    return s.str();
}
}  // namespace

TEST(GFCFFFromType1, UrwFontsConvertAndDrawAsFreeTypeDraws)
{
    std::vector<std::string> fonts = GFTestFiles(kUrwType1, {".t1"});
    if (fonts.empty())
        GTEST_SKIP() << "no URW Type 1 fonts";
    GFPeerLibrary peer;
    std::string dir = std::string(QX_TEST_TMP_DIR) + "/t1cff";
    std::filesystem::create_directories(dir);
    // A small font of our own, assembled by t1asm: flex through othersubrs,
    // hint replacement, subroutines and an accented character.
    std::string tiny = dir + "/tiny.pfb";
    std::string cmd = "/usr/bin/t1asm -b " + std::string(QX_FONTFORMATS_TESTS) + "/data/tiny.t1a " + tiny;
    // The assembled font is needed below, so a failing t1asm ends the test here with the command
    // line in the message.
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    fonts.push_back(tiny);
    int32_t converted = 0;
    std::string listing;
    for (const std::string& path : fonts) {
        FT_Face t1 = peer.Open(path);
        ASSERT_TRUE(t1) << path;
        // A converter is made afresh for each font, so strings and messages of one font cannot
        // reach the next.
        GFCFFFromType1 converter(t1);
        GFReport report;
        std::unique_ptr<GFCFFFontSet> set = converter.Convert(&report, true, true);
        // Convert gives no set when it fails. The message reads the first error after asking
        // HasErrors, because a failure without an error would leave nothing to index.
        ASSERT_TRUE(set) << path << " " << (report.HasErrors() ? report.GetErrors()[0].GetText().ToUTF8() : "");
        EXPECT_FALSE(report.HasErrors()) << path;
        // The Type 2 checker finds the structure the format prescribes.
        EXPECT_FALSE(report.HasWarnings())
            << path << " " << (report.HasWarnings() ? report.GetWarnings()[0].GetText().ToUTF8() : "");
        GCharBuffer bytes;
        ASSERT_TRUE(GFCFFToCFF::WriteBytes(*set, bytes, report)) << path;
        std::string out = dir + "/" + std::filesystem::path(path).stem().string() + ".cff";
        std::ofstream(out, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.GetData()), std::streamsize(bytes.GetLength()));
        // This builds the items of a Python list for the script after the loop. Each path is
        // quoted and followed by a comma; Python accepts the comma after the last one.
        listing += "'" + out + "',";

        // FreeType reads our CFF bytes with the outlines of the Type 1 font.
        FT_Face cff = nullptr;
        ASSERT_EQ(FT_New_Memory_Face(peer.Get(), bytes.GetData(), FT_Long(bytes.GetLength()), 0, &cff), 0) << path;
        // The loop below uses one glyph index for both faces, so the counts must agree first. It
        // also relies on the conversion keeping the glyph order.
        ASSERT_EQ(cff->num_glyphs, t1->num_glyphs) << path;
        // Our interpreter reads the same bytes back.
        GFCFFFontSet back;
        GFReport backReport;
        GFReportCFF backCFF(&backReport, &back);
        ASSERT_TRUE(GFCFFReadFontProgram(bytes.GetData(), bytes.GetLength(), back, backCFF)) << path;
        GFCFFOutlineBuilder builder(&back);
        // All differing glyphs are counted, but the dumps stop after the third in each font, which
        // keeps the output readable when a whole font goes wrong.
        int32_t differ = 0, ourDiffer = 0;
        for (FT_Long g = 0; g < t1->num_glyphs; ++g) {
            Walk theirs = FromFace(t1, FT_UInt(g));
            Walk viaCFF = FromFace(cff, FT_UInt(g));
            // NO_SCALE outlines are in whole font units, and a coordinate with a fraction is at
            // most 0.5 away from the nearest one. The tolerance of 0.51 admits that rounding and
            // still rejects an error of one unit.
            if (!Same(theirs, viaCFF, 0.51) && ++differ <= 3)
                ADD_FAILURE() << path << " glyph " << g << "\nt1 " << Dump(theirs) << "\ncff" << Dump(viaCFF);
            // Both glyph slots hold glyph g here because FromFace loaded it just above. The order
            // matters: another load on either face before this line would compare the advance of a
            // different glyph.
            EXPECT_EQ(cff->glyph->metrics.horiAdvance, t1->glyph->metrics.horiAdvance) << path << " " << g;
            GOutlinePath ours;
            double advance = 0;
            GFReport r;
            ASSERT_TRUE(builder.BuildGlyph(int32_t(g), ours, advance, r)) << path << " " << g;
            // The interpreter's path keeps fractions, so it is compared with the rounded outline
            // of FreeType under the same tolerance of 0.51.
            if (!Same(theirs, FromPath(ours), 0.51) && ++ourDiffer <= 3)
                ADD_FAILURE() << path << " glyph " << g << " (ours)\nt1 " << Dump(theirs) << "\nus "
                              << Dump(FromPath(ours));
        }
        EXPECT_EQ(differ, 0) << path;
        EXPECT_EQ(ourDiffer, 0) << path;
        // FreeType's hinter takes every glyph's stems and hint masks.
        ASSERT_EQ(FT_Set_Pixel_Sizes(cff, 0, 40), 0);
        // The loads above ran without hinting and so say little about the hints. At 40 pixels and
        // with the default flags FreeType has to process the stems and masks; NO_BITMAP keeps it
        // on the outline.
        int32_t hintFailures = 0;
        for (FT_Long g = 0; g < cff->num_glyphs; ++g)
            if (FT_Load_Glyph(cff, FT_UInt(g), FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0 && ++hintFailures <= 3)
                ADD_FAILURE() << path << " glyph " << g << " does not load hinted";
        EXPECT_EQ(hintFailures, 0) << path;
        // The face reads from bytes, so it is closed before that buffer ends with this round of
        // the loop.
        FT_Done_Face(cff);
        FT_Done_Face(t1);
        ++converted;
    }
    EXPECT_EQ(converted, int32_t(fonts.size()));
    // fontTools: every charstring of every result decompiles and draws as a
    // Type 2 charstring, with no subroutine left to call.
    std::string peerOut =
        GFTestRunPython("from fontTools.cffLib import CFFFontSet\n"
                        "from fontTools.pens.recordingPen import RecordingPen\n"
                        "bad = 0\n"
                        "for p in [" +
                        listing +
                        "]:\n"
                        "    c = CFFFontSet(); c.decompile(open(p, 'rb'), None)\n"
                        "    td = c.topDictIndex[0]\n"
                        "    assert td.CharstringType == 2, p\n"
                        "    assert len(c.GlobalSubrs) == 0 and not hasattr(td.Private, 'Subrs'), p\n"
                        "    for name in td.CharStrings.keys():\n"
                        "        cs = td.CharStrings[name]\n"
                        "        try:\n"
                        "            cs.draw(RecordingPen())\n"
                        "            assert 'callsubr' not in cs.program and 'callgsubr' not in cs.program\n"
                        // Stem operators hold at most ten stems (and the width), and
                        // every hint mask has one bit per declared stem.
                        "            args, stems = 0, 0\n"
                        "            for t in cs.program:\n"
                        "                if isinstance(t, str):\n"
                        "                    if t in ('hstem', 'vstem', 'hstemhm', 'vstemhm'):\n"
                        "                        assert args // 2 <= 10, (t, args)\n"
                        "                        stems += args // 2\n"
                        "                    elif t in ('hintmask', 'cntrmask') and args >= 2:\n"
                        "                        stems += args // 2\n"
                        "                    args = 0\n"
                        "                elif isinstance(t, bytes):\n"
                        "                    assert len(t) == (stems + 7) // 8, (len(t), stems)\n"
                        "                else:\n"
                        "                    args += 1\n"
                        "            assert stems <= 96, stems\n"
                        "        except Exception as e:\n"
                        "            bad += 1; print(p, name, e)\n"
                        "print('bad', bad)\n");
    // The script prints its last line after all fonts, so an assertion outside its try block also
    // shows as a missing "bad 0". For a stem operator args // 2 drops an odd width operand: 21
    // numbers are ten stems and a width. Mask bytes are rounded up: 9 stems need (9 + 7) // 8 = 2
    // bytes.
    EXPECT_NE(peerOut.find("bad 0"), std::string::npos) << peerOut.substr(0, 2000);
}

TEST(GFCFFFromType1, StringsCharsetEncodingAndDicts)
{
    GFPeerLibrary peer;
    std::string path = kUrwType1 + "/NimbusSans-Bold.t1";
    if (!GFTestExists(path))
        GTEST_SKIP();
    FT_Face face = peer.Open(path);
    ASSERT_TRUE(face);
    GFCFFFromType1 converter(face);
    // Standard strings keep their SIDs; a custom string gets 391 and keeps it.
    EXPECT_EQ(converter.GetSID("Bold"), 384);
    EXPECT_EQ(converter.GetSID(".notdef"), 0);
    // 390 is the last of the standard strings, so the first string that is not among them gets the
    // next number.
    EXPECT_EQ(converter.GetSID("Semibold"), 390);
    EXPECT_EQ(converter.GetSID("my-name"), 391);
    EXPECT_EQ(converter.GetSID("other"), 392);
    // Asking again must find the earlier entry. A second entry would give 393 and leave the same
    // text twice in the String INDEX.
    EXPECT_EQ(converter.GetSID("my-name"), 391);
    GFReport report;
    std::unique_ptr<GFCFFFontSet> set = converter.Convert(&report, false, false);
    ASSERT_TRUE(set);
    GFCFFDict* top = set->GetTopDictIndex()->GetDict(0);
    // Without the charstring conversion the font keeps its Type 1 charstrings.
    int32_t type = 0;
    ASSERT_TRUE(top->GetOperands(0x0C06));
    EXPECT_TRUE(GFCFFOperandsAsInteger(*top->GetOperands(0x0C06), type));
    EXPECT_EQ(type, 1);
    // Operator 18 is Private. GetValue leads to the linked DICT itself, not to its operands, so
    // the cast below needs the entry to exist.
    ASSERT_TRUE(top->GetValue(18));
    auto* priv = static_cast<GFCFFDict*>(top->GetValue(18));
    // Operator 19 is Subrs. Type 1 charstrings still call their subroutines, so these have to stay
    // in the font when the charstrings are not converted.
    EXPECT_TRUE(priv->GetValue(19));
    // BlueValues are written as deltas; compared with FreeType's own values.
    PS_PrivateRec p;
    ASSERT_EQ(FT_Get_PS_Font_Private(face, &p), 0);
    std::vector<int32_t> blues;
    // Operator 6 is BlueValues. The operands are checked for null before they are dereferenced in
    // the next statement.
    ASSERT_TRUE(priv->GetOperands(6));
    GFCFFOperandsAsIntegerArray(*priv->GetOperands(6), blues);
    ASSERT_EQ(int32_t(blues.size()), p.num_blue_values);
    int32_t sum = 0;
    for (int32_t i = 0; i < p.num_blue_values; ++i) {
        // Each operand is the distance from the value before it, so the running sum gives the
        // absolute value. The deltas -15, 15, 700, 15 would add up to -15, 0, 700, 715.
        sum += blues[size_t(i)];
        EXPECT_EQ(sum, p.blue_values[i]);
    }
    // The charset reads back the glyph names FreeType gives.
    GFReport cr;
    GFCFFCharset charset(set.get(), 0, cr);
    EXPECT_FALSE(cr.HasErrors());
    ASSERT_EQ(charset.GetCount(), face->num_glyphs);
    // A step of 37 takes a sample across the font. Glyph 0 is left out, as .notdef is implied in a
    // charset.
    for (FT_Long g = 1; g < face->num_glyphs; g += 37) {
        char name[128];
        FT_Get_Glyph_Name(face, FT_UInt(g), name, sizeof name);
        int32_t sid = charset.GetSID(int32_t(g));
        // The name comes from one of two places: below 391 the standard strings, from 391 on the
        // String INDEX of the set with 391 subtracted.
        std::string ours = sid < 391 ? GFCFFStandardString(sid) : "";
        if (sid >= 391) {
            GCharBuffer b;
            set->GetStringIndex()->GetItem(sid - 391, b);
            ours.assign(reinterpret_cast<const char*>(b.GetData()), size_t(b.GetLength()));
        }
        EXPECT_EQ(ours, name) << g;
    }
    FT_Done_Face(face);
}

TEST(GFCFFFromType1, CIDKeyedArtifexBulletBecomesCIDKeyedCFF)
{
    if (!GFTestExists(kArtifexBullet))
        GTEST_SKIP();
    GFPeerLibrary peer;
    FT_Face cid = peer.Open(kArtifexBullet);
    ASSERT_TRUE(cid);
    GFCFFFromType1 converter(cid);
    // The face is CID-keyed, so the converter has no name-keyed Type 1 face to offer, and its
    // conversion takes the CID path.
    EXPECT_FALSE(converter.GetType1Face());
    GFReport report;
    std::unique_ptr<GFCFFFontSet> set = converter.Convert(&report, true, true);
    ASSERT_TRUE(set) << (report.HasErrors() ? report.GetErrors()[0].GetText().ToUTF8() : "");
    GFCFFDict* top = set->GetTopDictIndex()->GetDict(0);
    // 0x0C1E is the two-byte operator 12 30. CFF requires it as the first entry, since it tells a
    // reader that the font is CID-keyed. 0x0C22 below is 12 34.
    EXPECT_EQ(top->GetOperator(0), 0x0C1E);  // ROS comes first
    EXPECT_LT(top->Find(0x0C22), 0);         // no CIDCount
    GCharBuffer bytes;
    ASSERT_TRUE(GFCFFToCFF::WriteBytes(*set, bytes, report));
    FT_Face cff = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(peer.Get(), bytes.GetData(), FT_Long(bytes.GetLength()), 0, &cff), 0);
    const char* r = nullptr;
    const char* o = nullptr;
    // The supplement starts at -1 so that the 0 expected below must have been written by FreeType.
    // The two strings belong to the face and are read before it is closed.
    FT_Int s = -1;
    ASSERT_EQ(FT_Get_CID_Registry_Ordering_Supplement(cff, &r, &o, &s), 0);
    EXPECT_STREQ(r, "Adobe");
    EXPECT_STREQ(o, "Identity");
    EXPECT_EQ(s, 0);
    ASSERT_EQ(cff->num_glyphs, cid->num_glyphs);
    for (FT_Long g = 0; g < cid->num_glyphs; ++g) {
        Walk a = FromFace(cid, FT_UInt(g)), b = FromFace(cff, FT_UInt(g));
        EXPECT_TRUE(Same(a, b, 0.51)) << g << "\ncid" << Dump(a) << "\ncff" << Dump(b);
        // Two empty outlines would count as the same, so this makes sure that something was drawn
        // and the comparison above means something.
        EXPECT_FALSE(a.contours.empty());
    }
    FT_Done_Face(cff);
    FT_Done_Face(cid);
}

TEST(GFCFFFromType1, TwoMasterFontMatchesFreeTypeInstances)
{
    // A two-master font of our own, assembled by t1asm: blends of one, two and
    // three values through othersubrs 14 to 16.
    std::string dir = std::string(QX_TEST_TMP_DIR) + "/t1mm";
    std::filesystem::create_directories(dir);
    std::string font = dir + "/tinymm.pfb";
    std::string cmd = "/usr/bin/t1asm -b " + std::string(QX_FONTFORMATS_TESTS) + "/data/tinymm.t1a " + font;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    GFPeerLibrary peer;
    FT_Face t1 = peer.Open(font);
    ASSERT_TRUE(t1);
    // Without the blend data the calls below would have no axis to set, and the test would compare
    // one fixed design three times.
    ASSERT_TRUE(FT_HAS_MULTIPLE_MASTERS(t1));
    std::vector<std::vector<double>> drawn;
    for (FT_Long position : {100L, 300L, 900L}) {
        // FreeType takes an array of coordinates, one for each axis. This font has one axis, so
        // the address of a single long serves as the array.
        FT_Long c = position;
        FT_Set_MM_Design_Coordinates(t1, 1, &c);
        // The design position is set on the face before the converter is made, and FromFace draws
        // t1 at the same position. The CFF has no masters; it holds the one instance chosen here,
        // so each position needs its own conversion.
        GFCFFFromType1 converter(t1);
        GFReport report;
        std::unique_ptr<GFCFFFontSet> set = converter.Convert(&report, true, true);
        ASSERT_TRUE(set) << position;
        GCharBuffer bytes;
        ASSERT_TRUE(GFCFFToCFF::WriteBytes(*set, bytes, report));
        FT_Face cff = nullptr;
        ASSERT_EQ(FT_New_Memory_Face(peer.Get(), bytes.GetData(), FT_Long(bytes.GetLength()), 0, &cff), 0);
        for (FT_Long g = 0; g < t1->num_glyphs; ++g) {
            Walk a = FromFace(t1, FT_UInt(g)), b = FromFace(cff, FT_UInt(g));
            EXPECT_TRUE(Same(a, b, 0.51)) << position << " " << g << "\nt1 " << Dump(a) << "\ncff" << Dump(b);
        }
        Walk a = FromFace(cff, 1);
        ASSERT_FALSE(a.contours.empty());
        // The last segment of the first contour of glyph 1 stands for the instance. The comparison
        // with FreeType would pass even if the position had no effect at all, so the segments kept
        // here are compared with each other after the loop. back() is valid because Clean leaves
        // no empty contour.
        drawn.push_back(a.contours[0].back());
        FT_Done_Face(cff);
    }
    // The three instances differ.
    EXPECT_NE(drawn[0], drawn[1]);
    EXPECT_NE(drawn[1], drawn[2]);
}

TEST(GFCFFFromType1, ConvertedFontsEqualTheOpenTypeFontsWhereFreeTypeDrawsBothAlike)
{
    std::vector<std::string> fonts = GFTestFiles(kUrwType1, {".t1"});
    if (fonts.empty())
        GTEST_SKIP();
    GFPeerLibrary peer;
    int32_t alike = 0;
    for (const std::string& path : fonts) {
        std::string otfPath = kUrwOpenType + "/" + std::filesystem::path(path).stem().string() + ".otf";
        FT_Face t1 = peer.Open(path);
        // A Type 1 font without an OpenType font of the same file stem gives a null face and is
        // skipped below; it does not count as alike.
        FT_Face otf = GFTestExists(otfPath) ? peer.Open(otfPath) : nullptr;
        ASSERT_TRUE(t1);
        if (!otf) {
            FT_Done_Face(t1);
            continue;
        }
        // The OpenType font may order its glyphs differently: glyphs meet by name.
        bool same = true;
        std::vector<std::pair<FT_UInt, FT_UInt>> pairs;
        for (FT_Long g = 0; g < t1->num_glyphs && same; ++g) {
            char name[128] = {0};
            FT_Get_Glyph_Name(t1, FT_UInt(g), name, sizeof name);
            FT_UInt o = FT_Get_Name_Index(otf, name);
            // FT_Get_Name_Index gives 0 both for .notdef and for a name it does not find. For
            // glyph 0 the result is right; for any other glyph it means that the OpenType font
            // lacks the name, and the two fonts cannot be compared in full.
            if (o == 0 && g != 0) {
                same = false;
                break;
            }
            // The pairs are kept for the second comparison, where the converted font is indexed by
            // the Type 1 glyph index and the OpenType font by its own.
            pairs.emplace_back(FT_UInt(g), o);
            // The first differing glyph sets same to false and thereby ends the loop. The list of
            // pairs is then incomplete, which does no harm because it is used for fonts that are
            // alike throughout.
            same = Same(FromFace(t1, FT_UInt(g)), FromFace(otf, o), 0.51);
        }
        // Where FreeType itself draws the two sources differently, a difference between the CFF
        // and the OpenType font would say nothing about the conversion, so those fonts are left
        // out.
        if (same) {
            ++alike;
            GFCFFFromType1 converter(t1);
            GFReport report;
            std::unique_ptr<GFCFFFontSet> set = converter.Convert(&report, true, false);
            ASSERT_TRUE(set) << path;
            GCharBuffer bytes;
            ASSERT_TRUE(GFCFFToCFF::WriteBytes(*set, bytes, report));
            FT_Face cff = nullptr;
            ASSERT_EQ(FT_New_Memory_Face(peer.Get(), bytes.GetData(), FT_Long(bytes.GetLength()), 0, &cff), 0);
            int32_t differ = 0;
            for (auto [g, o] : pairs)
                if (!Same(FromFace(cff, g), FromFace(otf, o), 0.51))
                    ++differ;
            EXPECT_EQ(differ, 0) << path;
            FT_Done_Face(cff);
        }
        FT_Done_Face(otf);
        FT_Done_Face(t1);
    }
    // FreeType draws 33 of the URW fonts alike in both forms.
    EXPECT_GE(alike, 33);
}

// Counter control (othersubr 13) becomes a cntrmask over the glyph's stems,
// as fontTools decompiles it; damaged counter data and hint operators with
// too few operands are reported.
TEST(GFCFFFromType1, CounterHintsBecomeCntrmask)
{
    std::ifstream in(std::string(QX_FONTFORMATS_TESTS) + "/data/tiny.t1a");
    // The extra parentheses around the first argument are needed: without them the line would
    // declare a function and not build a string from the file.
    std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The 8 before the 13 counts the operands: the two group counts 0 and 1, then six numbers that
    // make three stems. The negative width in the last pair closes the group.
    const std::string counters = "0 1 50 60 100 60 100 -60 8 13 callothersubr";
    // The cases below replace this very text. If the font source no longer held it, find would
    // give npos and the replace call would throw.
    ASSERT_NE(source.find(counters), std::string::npos);
    std::string dir = std::string(QX_TEST_TMP_DIR) + "/counters";
    std::filesystem::create_directories(dir);
    // The count "3 2 div" is 1.5, not a whole number, hence 700622. Data with no negative width
    // never closes its group, and a count of 5 horizontal groups asks for more than the data
    // holds: both give 700621. In the split case the second call supplies "0 1 50 60" and the
    // first one the rest, which joined in that order is the undamaged data. vstem3 takes six
    // operands and gets two.
    struct Case {
        std::string replacement;
        std::vector<int32_t> warnings, errors;
    } cases[] = {
        {counters, {}, {}},
        {"0 3 2 div 50 60 100 -60 6 13 callothersubr", {700622}, {}},
        {"0 1 50 60 100 60 6 13 callothersubr", {700621}, {}},
        {"5 1 50 60 100 -60 6 13 callothersubr", {700621}, {}},
        // Data split over othersubr 12 and 13: the last call holds the start.
        {"100 60 100 -60 4 12 callothersubr 0 1 50 60 4 13 callothersubr", {}, {}},
        // Too few operands for a hint operator: the interpreter stops the glyph
        // before the conversion sees it.
        {"50 60 vstem3", {}, {700324, 700603}},
    };
    GFPeerLibrary peer;
    int32_t k = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.replacement);
        // Each case starts from the unchanged source, so the replacements do not add up.
        std::string text = source;
        text.replace(text.find(counters), counters.size(), c.replacement);
        std::string t1a = dir + "/c" + std::to_string(k) + ".t1a", pfb = dir + "/c" + std::to_string(k) + ".pfb";
        // The number goes up between the names: the .t1a and .pfb files of the first case are c0,
        // its .cff file is c1. The check on k further down therefore counts the cases from 1.
        ++k;
        // The temporary stream is closed at the end of this statement, so the text is on disk
        // before t1asm opens it.
        std::ofstream(t1a) << text;
        std::string cmd = "/usr/bin/t1asm -b " + t1a + " " + pfb;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        FT_Face t1 = peer.Open(pfb);
        ASSERT_TRUE(t1);
        GFCFFFromType1 converter(t1);
        GFReport report;
        std::unique_ptr<GFCFFFontSet> set = converter.Convert(&report, true, true);
        std::vector<int32_t> warnings, errors;
        for (const GMessage& m : report.GetWarnings())
            warnings.push_back(InnerId(m));
        for (const GMessage& m : report.GetErrors())
            errors.push_back(InnerId(m));
        EXPECT_EQ(warnings, c.warnings);
        EXPECT_EQ(errors, c.errors);
        // Errors and a finished set exclude each other: a glyph that cannot be interpreted fails
        // the whole conversion. The face is closed here because the rest of the round is skipped.
        // Damaged counter data gives warnings and still a font.
        if (!c.errors.empty()) {
            EXPECT_FALSE(set);
            FT_Done_Face(t1);
            continue;
        }
        ASSERT_TRUE(set);
        GCharBuffer bytes;
        ASSERT_TRUE(GFCFFToCFF::WriteBytes(*set, bytes, report));
        std::string out = dir + "/c" + std::to_string(k) + ".cff";
        std::ofstream(out, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.GetData()), std::streamsize(bytes.GetLength()));
        FT_Done_Face(t1);
        // Cases 1 and 5 are the undamaged data, whole and split over two calls. They must lead to
        // the same charstring, so both go through the same checks.
        if (k != 1 && k != 5) {
            // Damaged counter data leaves the glyph's own hints alone.
            continue;
        }
        // fontTools: m's program declares its stems for masks, then the counter mask
        // of its three vertical stems (the first two are also its hints).
        std::string program = GFTestRunPython(
            "from fontTools.cffLib import CFFFontSet\n"
            "c = CFFFontSet(); c.decompile(open('" +
            out +
            "', 'rb'), None)\n"
            "cs = c.topDictIndex[0].CharStrings['m']\n"
            "cs.decompile()\n"
            "print(' '.join(str(t) if not isinstance(t, bytes) else 'mask:' + t.hex() for t in cs.program))\n");
        EXPECT_NE(program.find("vstemhm"), std::string::npos) << program;
        // Mask bits run from the high bit down, one for each declared stem. e0 is 1110 0000, all
        // three stems in one counter group; c0 is 1100 0000, the first two as active hints.
        EXPECT_NE(program.find("cntrmask mask:e0"), std::string::npos) << program;
        EXPECT_NE(program.find("hintmask mask:c0"), std::string::npos) << program;
        // Horizontal stems would take the first bits of a mask and shift the vertical ones. The
        // search also finds hstemhm, so this shows that the values e0 and c0 speak of vertical
        // stems alone.
        EXPECT_EQ(program.find("hstem"), std::string::npos) << program;
    }
}

// A Type 1 font of 2048 units per em (assembled by t1asm at test time) whose Encoding gives one
// glyph three codes, one glyph code 0, leaves glyphs before and between the encoded ones
// without code and encodes a glyph after them: the CFF reaches through every code the glyph
// the Type 1 reaches (FreeType's charmaps and fontTools' Encoding arrays of both agree), no
// unencoded glyph gets a code, and the FontMatrix reads back as 1/2048.
TEST(GFCFFFromType1, EveryCodeOfTheType1EncodingAndAnExactFontMatrixReachTheCFF)
{
    GFPeerLibrary peer;
    const std::string dir = std::string(QX_TEST_TMP_DIR) + "/t1encoding";
    std::filesystem::create_directories(dir);
    const std::string t1a = dir + "/multi.t1a", pfb = dir + "/multi.pfb", cff = dir + "/multi.cff";
    {
        // The stream lives in a block of its own, so it is closed and its text complete before
        // t1asm runs.
        std::ofstream f(t1a);
        f << "%!PS-AdobeFont-1.0: MultiCode 001.000\n"
             "11 dict begin\n"
             "/FontInfo 2 dict dup begin\n/FullName (Multi Code) readonly def\n/FamilyName (Multi) readonly def\n"
             "end readonly def\n"
             "/FontName /MultiCode def\n"
             "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\n"
             "dup 0 /D put\ndup 65 /A put\ndup 97 /A put\ndup 200 /A put\ndup 66 /B put\ndup 68 /D put\n"
             "readonly def\n"
             "/PaintType 0 def\n/FontType 1 def\n"
             "/FontMatrix [0.00048828125 0 0 0.00048828125 0 0] readonly def\n"
             "/FontBBox {0 0 1200 1400} readonly def\n"
             "currentdict end\ncurrentfile eexec\n"
             "dup /Private 8 dict dup begin\n"
             "/RD{string currentfile exch readstring pop}executeonly def\n"
             "/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n"
             "/BlueValues [0 0] ND\n/MinFeature{16 16}ND\n/password 5839 def\n"
             "/Subrs 1 array\ndup 0 {\n\treturn\n\t} NP\nND\n"
             "2 index /CharStrings 6 dict dup begin\n";
        // Glyph order: .notdef, C (no code), A, E (no code), B, D.
        int width = 900;
        // The order of this list fixes the glyph indices used at the end: C is 1, A is 2, E is 3,
        // B is 4 and D is 5. By the rule the charset tests show for GFCFFEncoding::Write, an
        // uncoded glyph 1 leaves the run of codes empty, so the codes have to travel as
        // supplements.
        for (const char* name : {".notdef", "C", "A", "E", "B", "D"}) {
            f << "/" << name << " {\n\t0 " << width << " hsbw\n";
            // The name is made a std::string because comparing two char pointers would compare
            // addresses. The notdef glyph stays without an outline.
            if (std::string(name) != ".notdef")
                f << "\t100 0 rmoveto\n\t" << width - 200 << " 0 rlineto\n\t0 1000 rlineto\n\tclosepath\n";
            f << "\tendchar\n\t} ND\n";
            // The widths go from 900 to 1000 in steps of 20, and the outlines grow with them, so
            // no two glyphs of the font are the same.
            width += 20;
        }
        f << "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n"
             "mark currentfile closefile\n";
    }
    const std::string cmd = "/usr/bin/t1asm -b " + t1a + " " + pfb;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    FT_Face t1 = peer.Open(pfb);
    ASSERT_TRUE(t1);
    // FreeType derives the units per em from the FontMatrix: 1 / 0.00048828125 = 2048. The value
    // is a power of two and has an exact binary form, which lets the script compare with == after
    // the round trip.
    ASSERT_EQ(t1->units_per_EM, 2048);
    GFCFFFromType1 converter(t1);
    GFReport report;
    std::unique_ptr<GFCFFFontSet> set = converter.Convert(&report, true, true);
    ASSERT_TRUE(set);
    EXPECT_FALSE(report.HasErrors());
    GCharBuffer bytes;
    ASSERT_TRUE(GFCFFToCFF::WriteBytes(*set, bytes, report));
    std::ofstream(cff, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.GetData()), std::streamsize(bytes.GetLength()));

    // FreeType: the same units per em and, code by code, the glyph of the same name; fontTools
    // gives the Type 1's Encoding array (it reads no CFF Encoding supplements) and reads the
    // CFF's FontMatrix back as 1/2048.
    const std::string out =
        GFTestRunPython("from fontTools.cffLib import CFFFontSet\n"
                        "from fontTools.t1Lib import T1Font\n"
                        "t = T1Font('" +
                        pfb +
                        "'); t.parse()\n"
                        "for code, name in enumerate(t.font['Encoding']):\n"
                        "    print('code', code, name)\n"
                        "c = CFFFontSet(); c.decompile(open('" +
                        cff +
                        "', 'rb'), None)\n"
                        "m = c.topDictIndex[0].FontMatrix\n"
                        "print('matrix', 'exact' if m[0] == 1 / 2048 and m[3] == 1 / 2048 and m[1] == 0 else m)\n");
    EXPECT_NE(out.find("matrix exact"), std::string::npos) << out;
    FT_Face back = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(peer.Get(), bytes.GetData(), FT_Long(bytes.GetLength()), 0, &back), 0);
    EXPECT_EQ(back->units_per_EM, 2048);
    // Both faces must use their custom charmap. A Unicode charmap made from glyph names would
    // answer for code 65 too, but from the name A and not from the font's Encoding.
    ASSERT_EQ(FT_Select_Charmap(t1, FT_ENCODING_ADOBE_CUSTOM), 0);
    ASSERT_EQ(FT_Select_Charmap(back, FT_ENCODING_ADOBE_CUSTOM), 0);
    std::istringstream in(out);
    std::string word, name;
    int32_t encoded = 0, rows = 0;
    FT_ULong code = 0;
    // The loop ends at the line that starts with "matrix", since its first word is not "code".
    // Reading the word before the number keeps that line from being taken for a row.
    while (in >> word && word == "code" && in >> code >> name) {
        char want[64] = "", got[64] = "";
        // A code without a glyph gives index 0, whose name is .notdef, the same word fontTools
        // prints for it. So the name comparisons below also cover the 250 codes that must stay
        // empty.
        FT_UInt a = FT_Get_Char_Index(t1, code), b = FT_Get_Char_Index(back, code);
        FT_Get_Glyph_Name(t1, a, want, sizeof want);
        FT_Get_Glyph_Name(back, b, got, sizeof got);
        EXPECT_EQ(std::string(want), name) << "code " << code;
        EXPECT_EQ(std::string(got), name) << "code " << code;
        // The count reaches 6 with the codes 0, 65, 66, 68, 97 and 200.
        encoded += name != ".notdef";
        ++rows;
    }
    // This catches output that breaks off early, which the loop itself would accept.
    EXPECT_EQ(rows, 256);
    EXPECT_EQ(encoded, 6);
    // Our reader: the unencoded glyphs have no code.
    GFReport er;
    GFCFFCharset charset(set.get(), 0, er);
    // This encoding is read from the set in memory, while FreeType above read the written bytes.
    GFCFFEncoding encoding(set.get(), 0, er, charset);
    EXPECT_FALSE(er.HasErrors());
    int32_t found = -1;
    EXPECT_FALSE(encoding.GetCode(1, found)) << found;  // C
    EXPECT_FALSE(encoding.GetCode(3, found)) << found;  // E
    EXPECT_EQ(encoding.GetGlyph(0), 5);                 // D
    for (int32_t c : {65, 97, 200})
        EXPECT_EQ(encoding.GetGlyph(c), 2) << c;
    EXPECT_EQ(encoding.GetGlyph(66), 4);
    EXPECT_EQ(encoding.GetGlyph(68), 5);
    // A code without a glyph may give a negative value or glyph 0; the test accepts both and
    // rejects a real glyph.
    EXPECT_LT(encoding.GetGlyph(1), 1);
    FT_Done_Face(back);
    FT_Done_Face(t1);
}

// The FontMatrix keeps its skew in PostScript order ([a b c d]: FreeType's
// xx yx xy yy) as fontTools reads it and FreeType draws it, and an all-zero
// FontBBox gives no entry.
TEST(GFCFFFromType1, SkewedFontMatrixAndZeroFontBBox)
{
    GFPeerLibrary peer;
    const std::string dir = std::string(QX_TEST_TMP_DIR) + "/t1matrix";
    std::filesystem::create_directories(dir);
    const std::string t1a = dir + "/skew.t1a", pfb = dir + "/skew.pfb", cff = dir + "/skew.cff";
    // The third matrix number moves x by 0.2 units for each unit of y. Glyph A is the triangle
    // (0,0), (400,0), (400,600), so the slant carries its top corner to x = 520 and makes the
    // glyph wider, which the last check measures.
    std::ofstream(t1a) << "%!PS-AdobeFont-1.0: Skewed 001.000\n"
                          "11 dict begin\n"
                          "/FontInfo 1 dict dup begin\n/FullName (Skewed) readonly def\nend readonly def\n"
                          "/FontName /Skewed def\n/Encoding StandardEncoding def\n"
                          "/PaintType 0 def\n/FontType 1 def\n"
                          "/FontMatrix [0.001 0 0.0002 0.001 0 0] readonly def\n"
                          "/FontBBox {0 0 0 0} readonly def\n"
                          "currentdict end\ncurrentfile eexec\n"
                          "dup /Private 8 dict dup begin\n"
                          "/RD{string currentfile exch readstring pop}executeonly def\n"
                          "/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n"
                          "/BlueValues [0 0] ND\n/MinFeature{16 16}ND\n/password 5839 def\n"
                          "2 index /CharStrings 2 dict dup begin\n"
                          "/.notdef {\n\t0 500 hsbw\n\tendchar\n\t} ND\n"
                          "/A {\n\t0 500 hsbw\n\t0 0 rmoveto\n\t400 0 rlineto\n\t0 600 rlineto\n\tclosepath\n"
                          "\tendchar\n\t} ND\n"
                          "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n"
                          "mark currentfile closefile\n";
    const std::string cmd = "/usr/bin/t1asm -b " + t1a + " " + pfb;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    FT_Face t1 = peer.Open(pfb);
    ASSERT_TRUE(t1);
    GFCFFFromType1 converter(t1);
    GFReport report;
    std::unique_ptr<GFCFFFontSet> set = converter.Convert(&report, true, true);
    ASSERT_TRUE(set);
    GFCFFDict* top = set->GetTopDictIndex()->GetDict(0);
    // Operator 5 is FontBBox. Find gives a negative index when the DICT has no such entry.
    EXPECT_LT(top->Find(5), 0);  // no FontBBox
    GCharBuffer bytes;
    ASSERT_TRUE(GFCFFToCFF::WriteBytes(*set, bytes, report));
    std::ofstream(cff, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.GetData()), std::streamsize(bytes.GetLength()));
    const std::string out = GFTestRunPython("from fontTools.cffLib import CFFFontSet\n"
                                            "c = CFFFontSet(); c.decompile(open('" +
                                            cff +
                                            "', 'rb'), None)\n"
                                            "print(' '.join('%.4g' % v for v in c.topDictIndex[0].FontMatrix))\n");
    EXPECT_EQ(out.substr(0, out.find('\n')), "0.001 0 0.0002 0.001 0 0");
    // FreeType draws the skew from the CFF as from the Type 1.
    FT_Face back = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(peer.Get(), bytes.GetData(), FT_Long(bytes.GetLength()), 0, &back), 0);
    // The size is in 1/64 point, and at 72 dpi one point is one pixel, so the em is 100 pixels.
    // Both faces need the same size for their widths to be comparable.
    ASSERT_EQ(FT_Set_Char_Size(t1, 0, 64 * 100, 72, 72), 0);
    ASSERT_EQ(FT_Set_Char_Size(back, 0, 64 * 100, 72, 72), 0);
    FT_UInt ga = FT_Get_Name_Index(t1, const_cast<char*>("A")), gb = FT_Get_Name_Index(back, const_cast<char*>("A"));
    ASSERT_EQ(FT_Load_Glyph(t1, ga, FT_LOAD_NO_HINTING), 0);
    const FT_Pos t1Right = t1->glyph->metrics.width;
    ASSERT_EQ(FT_Load_Glyph(back, gb, FT_LOAD_NO_HINTING), 0);
    // Metrics are in 1/64 pixel. With the slant the glyph is 520 units wide, 52 pixels or 3328;
    // without it 400 units, 40 pixels or 2560. The tolerance of 64 is one pixel, far less than the
    // 768 that a lost slant would make.
    EXPECT_NEAR(double(back->glyph->metrics.width), double(t1Right), 64.0);
    FT_Done_Face(back);
    FT_Done_Face(t1);
}

// A stroked font (PaintType 2) keeps its StrokeWidth in the Top DICT as fontTools
// reads it from the Type 1 font; a longer key that only begins like it gives no entry.
TEST(GFCFFFromType1, StrokedFontKeepsItsStrokeWidth)
{
    GFPeerLibrary peer;
    const std::string dir = std::string(QX_TEST_TMP_DIR) + "/t1stroke";
    // Files from an earlier run are removed first, so a step that writes nothing cannot pass by
    // leaving an old font to be read.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    // The destructor removes the directory however the test ends. A failing ASSERT returns from
    // the function at once, so a removal written as the last statement would be skipped.
    struct Cleanup {
        std::string dir;
        ~Cleanup() { std::filesystem::remove_all(dir); }
    } cleanup{dir};
    // The stroke text goes in as a whole line of the font dictionary, so a case can supply the
    // real key or another one in the same place. PaintType is 2 in both cases.
    auto font = [](const std::string& name, const std::string& stroke) {
        return "%!PS-AdobeFont-1.0: " + name +
               " 001.000\n11 dict begin\n"
               "/FontInfo 1 dict dup begin\n/FullName (" +
               name +
               ") readonly def\nend readonly def\n"
               "/FontName /" +
               name + " def\n/Encoding StandardEncoding def\n/PaintType 2 def\n" + stroke +
               "/FontType 1 def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
               "/FontBBox {0 0 500 600} readonly def\ncurrentdict end\ncurrentfile eexec\n"
               "dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
               "/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n"
               "/BlueValues [0 0] ND\n/MinFeature{16 16}ND\n/password 5839 def\n"
               "/Subrs 1 array\ndup 0 {\n\treturn\n\t} NP\nND\n"
               "2 index /CharStrings 2 dict dup begin\n/.notdef {\n\t0 500 hsbw\n\tendchar\n\t} ND\n"
               "/A {\n\t0 500 hsbw\n\t0 0 rmoveto\n\t400 0 rlineto\n\t0 600 rlineto\n\tclosepath\n"
               "\tendchar\n\t} ND\nend\nend\nreadonly put\nnoaccess put\n"
               "dup /FontName get exch definefont pop\nmark currentfile closefile\n";
    };
    // The expected text has two values, the Type 1 font's first and the CFF's second. In the
    // second case the key StrokeWidthScale begins with the searched name; taking it by its
    // beginning would give the CFF a StrokeWidth of 3 where the Type 1 font has none.
    struct Case {
        const char* name;
        const char* stroke;
        const char* expected;  // StrokeWidth as fontTools reads both fonts
    } cases[] = {
        {"Stroked", "/StrokeWidth 12.5 def\n", "12.5 12.5"},
        {"Longer", "/StrokeWidthScale 3 def\n", "None None"},
    };
    for (const Case& c : cases) {
        const std::string t1a = dir + "/" + c.name + ".t1a", pfb = dir + "/" + c.name + ".pfb",
                          cff = dir + "/" + c.name + ".cff";
        std::ofstream(t1a) << font(c.name, c.stroke);
        const std::string cmd = "/usr/bin/t1asm -b " + t1a + " " + pfb;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        FT_Face t1 = peer.Open(pfb);
        ASSERT_TRUE(t1);
        GFCFFFromType1 converter(t1);
        GFReport report;
        std::unique_ptr<GFCFFFontSet> set = converter.Convert(&report, true, true);
        ASSERT_TRUE(set) << c.name;
        GCharBuffer bytes;
        ASSERT_TRUE(GFCFFToCFF::WriteBytes(*set, bytes, report));
        std::ofstream(cff, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.GetData()), std::streamsize(bytes.GetLength()));
        const std::string out =
            GFTestRunPython("from fontTools.cffLib import CFFFontSet\nfrom fontTools.t1Lib import T1Font\n"
                            "c = CFFFontSet(); c.decompile(open('" +
                            cff +
                            "', 'rb'), None)\n"
                            "top = c.topDictIndex[0]\n"
                            "t = T1Font('" +
                            pfb +
                            "'); t.parse()\n"
                            "def g(v): return 'None' if v is None else '%g' % v\n"
                            "print(g(t.font.get('StrokeWidth')), g(top.rawDict.get('StrokeWidth')), top.PaintType)\n");
        // The script prints PaintType as a third value, which is 2 in both cases and is therefore
        // added here. The first line of the output is compared, without its line end.
        EXPECT_EQ(out.substr(0, out.find('\n')), std::string(c.expected) + " 2") << c.name;
        FT_Done_Face(t1);
    }
}

// A FontMatrix with a translation keeps it in ems, as fontTools reads it from both
// fonts, and FreeType draws the glyph of the CFF where it draws that of the Type 1.
TEST(GFCFFFromType1, FontMatrixTranslationReachesTheCFF)
{
    GFPeerLibrary peer;
    const std::string dir = std::string(QX_TEST_TMP_DIR) + "/t1offset";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    struct Cleanup {
        std::string dir;
        ~Cleanup() { std::filesystem::remove_all(dir); }
    } cleanup{dir};
    const std::string t1a = dir + "/moved.t1a", pfb = dir + "/moved.pfb", cff = dir + "/moved.cff";
    // Glyph A starts at x = 100 with its base on y = 0, so the translation can be read directly
    // from the lower left corner of its box. The last two matrix numbers are in ems: at 1000
    // units, 0.05 is 50 units and -0.02 is -20.
    std::ofstream(t1a) << "%!PS-AdobeFont-1.0: Moved 001.000\n11 dict begin\n"
                          "/FontInfo 1 dict dup begin\n/FullName (Moved) readonly def\nend readonly def\n"
                          "/FontName /Moved def\n/Encoding StandardEncoding def\n/PaintType 0 def\n"
                          "/FontType 1 def\n/FontMatrix [0.001 0 0 0.001 0.05 -0.02] readonly def\n"
                          "/FontBBox {0 0 500 600} readonly def\ncurrentdict end\ncurrentfile eexec\n"
                          "dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
                          "/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n"
                          "/BlueValues [0 0] ND\n/MinFeature{16 16}ND\n/password 5839 def\n"
                          "/Subrs 1 array\ndup 0 {\n\treturn\n\t} NP\nND\n"
                          "2 index /CharStrings 2 dict dup begin\n/.notdef {\n\t0 500 hsbw\n\tendchar\n\t} ND\n"
                          "/A {\n\t0 500 hsbw\n\t100 0 rmoveto\n\t300 0 rlineto\n\t0 600 rlineto\n\tclosepath\n"
                          "\tendchar\n\t} ND\nend\nend\nreadonly put\nnoaccess put\n"
                          "dup /FontName get exch definefont pop\nmark currentfile closefile\n";
    const std::string cmd = "/usr/bin/t1asm -b " + t1a + " " + pfb;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    FT_Face t1 = peer.Open(pfb);
    ASSERT_TRUE(t1);
    GFCFFFromType1 converter(t1);
    GFReport report;
    std::unique_ptr<GFCFFFontSet> set = converter.Convert(&report, true, true);
    ASSERT_TRUE(set);
    GCharBuffer bytes;
    ASSERT_TRUE(GFCFFToCFF::WriteBytes(*set, bytes, report));
    std::ofstream(cff, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.GetData()), std::streamsize(bytes.GetLength()));
    const std::string out =
        GFTestRunPython("from fontTools.cffLib import CFFFontSet\nfrom fontTools.t1Lib import T1Font\n"
                        "c = CFFFontSet(); c.decompile(open('" +
                        cff +
                        "', 'rb'), None)\n"
                        "t = T1Font('" +
                        pfb +
                        "'); t.parse()\n"
                        "f = lambda m: ' '.join('%.4g' % v for v in m)\n"
                        "print(f(t.font['FontMatrix']) + ' | ' + f(c.topDictIndex[0].FontMatrix))\n");
    // Both halves of the line must be equal, so this checks the value and the scale. A translation
    // left in font units would show as 50 and -20 on the right.
    EXPECT_EQ(out.substr(0, out.find('\n')), "0.001 0 0 0.001 0.05 -0.02 | 0.001 0 0 0.001 0.05 -0.02");
    FT_Face back = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(peer.Get(), bytes.GetData(), FT_Long(bytes.GetLength()), 0, &back), 0);
    FT_UInt ga = FT_Get_Name_Index(t1, const_cast<char*>("A")), gb = FT_Get_Name_Index(back, const_cast<char*>("A"));
    // The glyph is loaded in font units, so the box is not rounded to pixels and the checks below
    // can name whole units.
    ASSERT_EQ(FT_Load_Glyph(t1, ga, FT_LOAD_NO_SCALE), 0);
    FT_BBox a, b;
    // The control box also covers off-curve points. This glyph consists of straight lines, so it
    // is the exact extent of the outline.
    FT_Outline_Get_CBox(&t1->glyph->outline, &a);
    ASSERT_EQ(FT_Load_Glyph(back, gb, FT_LOAD_NO_SCALE), 0);
    FT_Outline_Get_CBox(&back->glyph->outline, &b);
    EXPECT_EQ(a.xMin, 150);  // 100 + the 50 units of the translation
    EXPECT_EQ(a.yMin, -20);
    // FreeType reads the CFF translation from its real number through 16.16 and
    // truncates it to font units: at most one unit apart.
    EXPECT_NEAR(double(b.xMin), double(a.xMin), 1.0);
    EXPECT_NEAR(double(b.yMin), double(a.yMin), 1.0);
    FT_Done_Face(back);
    FT_Done_Face(t1);
}

// A value no DICT number holds fails its writer with 700600 for that DICT and
// operator; an all-zero FontBBox or the default FontMatrix removes an entry
// already there.
TEST(GFCFFFromType1, ValueWritersReportWhatCannotBeEncoded)
{
    // The value writers work on the DICT they are given, so a converter without a face is enough
    // here.
    GFCFFFromType1 converter(nullptr);
    GFReport report;
    // The target is set by hand because Convert, which is given a report in the other tests, is
    // not called.
    converter.GetReport().SetTarget(&report);
    GFCFFDict dict;
    EXPECT_FALSE(converter.AddNumber(&dict, 0x0C08, std::nan("")));
    ASSERT_EQ(report.GetErrors().size(), 1u);
    EXPECT_EQ(InnerId(report.GetErrors()[0]), 700600);
    // A failed write leaves no entry behind. 0x0C08 is the operator 12 8, StrokeWidth.
    EXPECT_LT(dict.Find(0x0C08), 0);
    EXPECT_TRUE(converter.AddFontBBox(&dict, {0, -10, 600, 800}));
    EXPECT_GE(dict.Find(5), 0);
    // The box above is already in the DICT, so this call has to take an entry away; just not
    // adding one would leave the old box in force.
    EXPECT_TRUE(converter.AddFontBBox(&dict, {0, 0, 0, 0}));
    EXPECT_LT(dict.Find(5), 0);
    EXPECT_TRUE(converter.AddFontMatrix(&dict, {0.0005, 0, 0, 0.0005, 0, 0}));
    EXPECT_GE(dict.Find(0x0C07), 0);
    // An identity matrix in 16.16 numbers at 1000 units per em is a scale of 1 / 1000. That is the
    // default FontMatrix of CFF, so the 0.0005 entry from the call before must go, or the glyphs
    // would be drawn at half size.
    EXPECT_TRUE(converter.AddFontMatrix(&dict, FT_Matrix{0x10000, 0, 0, 0x10000}, FT_Vector{0, 0}, 1000));
    EXPECT_LT(dict.Find(0x0C07), 0);
    // The last argument is the default of the operator. 0x0C03 is 12 3, UnderlinePosition, for
    // which CFF assumes -100 when the entry is absent, so leaving it out loses nothing.
    EXPECT_TRUE(converter.AddInteger(&dict, 0x0C03, -100, -100));  // the default: no entry
    EXPECT_LT(dict.Find(0x0C03), 0);
    // The report was declared after the converter and is destroyed before it, so the pointer to it
    // is taken back first.
    converter.GetReport().SetTarget(nullptr);
}

// A CID-keyed Type 1 font written by FontForge from a subset of Noto Sans CJK made by fontTools:
// several font dictionaries, one with more than 1,240 subroutines (a Type 2 subroutine bias of
// 1,131), the others with fewer. The CFF made from it holds self-contained Type 2 charstrings and
// no subroutines of the Type 1 font in any font dictionary; fontTools reads every charstring and
// every subroutine left as Type 2, and FreeType draws the CFF as it draws the CID font.
TEST(GFCFFFromType1, FontForgeCIDKeyedType1WithManySubroutinesBecomesType2CFF)
{
    if (!GFTestExists(kNotoSans) || !GFTestExists("/usr/bin/fontforge"))
        GTEST_SKIP() << "Noto Sans CJK or FontForge is not installed";
    const std::string dir = std::string(QX_TEST_TMP_DIR) + "/cidtype1";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    struct Cleanup {
        std::string dir;
        ~Cleanup() { std::filesystem::remove_all(dir); }
    } cleanup{dir};
    const std::string otf = dir + "/subset.otf", cid = dir + "/subset.cid", cffPath = dir + "/subset.cff";
    // The installed font is a collection, hence the font number. The two ranges are 86 hiragana
    // code points and 1024 ideographs, enough for several font dictionaries and many subroutines
    // while the later steps stay quick.
    const std::string subset = std::string(QX_PYTHON3) + " -m fontTools.subset '" + kNotoSans +
                               "' --font-number=0 --unicodes=U+3041-3096,U+4E00-51FF --notdef-outline --output-file='" +
                               otf + "'";
    ASSERT_EQ(std::system(subset.c_str()), 0) << subset;
    {
        std::ofstream(dir + "/gen.py") << "import fontforge, sys\n"
                                          "f = fontforge.open(sys.argv[1])\n"
                                          "f.generate(sys.argv[2])\n";
    }
    // FontForge chooses the output format from the file extension, here .cid. Its messages are
    // discarded; its exit status is checked below.
    const std::string generate =
        "/usr/bin/fontforge -quiet -lang=py -script '" + dir + "/gen.py' '" + otf + "' '" + cid + "' 2>/dev/null";
    ASSERT_EQ(std::system(generate.c_str()), 0) << generate;

    GFPeerLibrary peer;
    FT_Face t1 = peer.Open(cid);
    ASSERT_TRUE(t1) << cid;
    // This makes sure that FontForge wrote a CID-keyed Type 1 font. With another format the rest
    // of the test would exercise a different conversion.
    ASSERT_STREQ(FT_Get_Font_Format(t1), "CID Type 1");
    GFCFFFromType1 converter(t1);
    GFReport report;
    // Type 1 calls a subroutine by its plain number, while Type 2 adds a bias that depends on the
    // count: 107 below 1240 subroutines, 1131 from there up to 33899. Inlining the subroutines, as
    // this conversion has to, removes the need to renumber the calls.
    std::unique_ptr<GFCFFFontSet> set = converter.Convert(&report, true, true);
    ASSERT_TRUE(set) << (report.HasErrors() ? report.GetErrors()[0].GetText().ToUTF8() : "");
    EXPECT_FALSE(report.HasErrors());
    GCharBuffer bytes;
    ASSERT_TRUE(GFCFFToCFF::WriteBytes(*set, bytes, report));
    std::ofstream(cffPath, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.GetData()), std::streamsize(bytes.GetLength()));

    // fontTools: the source font's subroutine counts per font dictionary, then the CFF's.
    const std::string out =
        GFTestRunPython("import re\n"
                        "from fontTools.cffLib import CFFFontSet\n"
                        "from fontTools.pens.recordingPen import RecordingPen\n"
                        "counts = [int(n) for n in re.findall(rb'/SubrCount (\\d+) def', open('" +
                        cid +
                        "', 'rb').read())]\n"
                        "print('source', max(counts), min(counts), len(counts))\n"
                        "c = CFFFontSet(); c.decompile(open('" +
                        cffPath +
                        "', 'rb'), None)\n"
                        "td = c.topDictIndex[0]\n"
                        "assert td.CharstringType == 2\n"
                        "bad = 0\n"
                        "for i, fd in enumerate(td.FDArray):\n"
                        "    subrs = getattr(fd.Private, 'Subrs', None)\n"
                        "    n = len(subrs) if subrs is not None else 0\n"
                        "    if n: print('fd', i, 'keeps', n, 'subroutines')\n"
                        "    for k in range(n):\n"
                        "        try:\n"
                        "            subrs[k].decompile()\n"
                        "        except Exception as e:\n"
                        "            bad += 1\n"
                        "            if bad < 4: print('fd', i, 'subroutine', k, repr(e))\n"
                        "glyphs = 0\n"
                        "for name in td.CharStrings.keys():\n"
                        "    cs = td.CharStrings[name]\n"
                        "    try:\n"
                        "        cs.draw(RecordingPen())\n"
                        "        assert 'callsubr' not in cs.program and 'callgsubr' not in cs.program\n"
                        "        glyphs += 1\n"
                        "    except Exception as e:\n"
                        "        bad += 1\n"
                        "        if bad < 4: print(name, repr(e))\n"
                        "print('glyphs', glyphs)\n"
                        "print('bad', bad)\n");
    int maxSubrs = 0, minSubrs = 0, dicts = 0;
    // The script prints the "source" line first, and sscanf matches from the start of the output,
    // so an early failure in Python gives fewer than 3 values and stops the test with the output
    // shown.
    ASSERT_EQ(std::sscanf(out.c_str(), "source %d %d %d", &maxSubrs, &minSubrs, &dicts), 3) << out;
    // The largest and the smallest count must lie on both sides of 1240. If a newer tool wrote
    // fewer subroutines, the test would still pass below without covering both biases, so it is
    // checked here.
    EXPECT_GT(maxSubrs, 1240) << out;
    EXPECT_LT(minSubrs, 1240) << out;
    EXPECT_GE(dicts, 2) << out;
    // The script prints "keeps" for a font dictionary that still has subroutines, so the word must
    // not appear at all.
    EXPECT_EQ(out.find("keeps"), std::string::npos) << out.substr(0, 2000);
    EXPECT_NE(out.find("\nbad 0"), std::string::npos) << out.substr(0, 2000);

    // FreeType draws every CID of the CFF as it draws the CID-keyed Type 1 font (FreeType takes a
    // glyph index of a CID-keyed CFF font for a CID).
    FT_Face cff = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(peer.Get(), bytes.GetData(), FT_Long(bytes.GetLength()), 0, &cff), 0);
    int32_t differ = 0, drawn = 0;
    for (FT_Long g = 0; g < t1->num_glyphs; ++g) {
        // FromFace(t1, g) takes g as a CID. Most indices have no glyph in the subset and come back
        // empty, as .notdef-like gaps, so they are skipped and not counted as drawn.
        Walk a = FromFace(t1, FT_UInt(g));
        if (a.contours.empty())
            continue;
        ++drawn;
        Walk b = FromFace(cff, FT_UInt(g));
        // The two outlines are compared under the same CID, so a glyph put at the wrong CID shows
        // as a difference even when its shape is intact.
        if (!Same(a, b, 0.51) && ++differ <= 3)
            ADD_FAILURE() << "CID " << g << "\ncid" << Dump(a) << "\ncff" << Dump(b);
    }
    EXPECT_EQ(differ, 0);
    // The subset asks for 1110 code points. The floor of 500 makes sure that skipping empty glyphs
    // has not emptied the test.
    EXPECT_GT(drawn, 500);
    FT_Done_Face(cff);
    FT_Done_Face(t1);
}

// A Type 1 font whose Encoding array names no glyph (every code .notdef, so glyphs are
// reached by name only) keeps that in the CFF: an Encoding of no codes written at an offset,
// not the Standard Encoding, which would give its glyph "A" the code 65 it never had.
// FreeType reads no code of the CFF as reaching a glyph, as none of the Type 1 does.
TEST(GFCFFFromType1, CustomEncodingOfNoGlyphStaysWithoutCodes)
{
    GFPeerLibrary peer;
    const std::string dir = std::string(QX_TEST_TMP_DIR) + "/t1noencoding";
    std::filesystem::create_directories(dir);
    const std::string t1a = dir + "/none.t1a", pfb = dir + "/none.pfb";
    {
        // The two glyphs are called A and B because the Standard Encoding has codes for both
        // names, 65 and 66. A conversion that fell back to it would therefore be noticed; with
        // unusual names it would not.
        std::ofstream f(t1a);
        f << "%!PS-AdobeFont-1.0: NoCodes 001.000\n"
             "11 dict begin\n"
             "/FontInfo 1 dict dup begin\n/FullName (No Codes) readonly def\nend readonly def\n"
             "/FontName /NoCodes def\n"
             "/Encoding 256 array\n0 1 255 {1 index exch /.notdef put} for\nreadonly def\n"
             "/PaintType 0 def\n/FontType 1 def\n"
             "/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
             "/FontBBox {0 0 700 700} readonly def\n"
             "currentdict end\ncurrentfile eexec\n"
             "dup /Private 8 dict dup begin\n"
             "/RD{string currentfile exch readstring pop}executeonly def\n"
             "/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n"
             "/BlueValues [0 0] ND\n/MinFeature{16 16}ND\n/password 5839 def\n"
             "2 index /CharStrings 3 dict dup begin\n"
             "/.notdef {\n\t0 500 hsbw\n\tendchar\n\t} ND\n"
             "/A {\n\t0 600 hsbw\n\t100 0 rmoveto\n\t400 0 rlineto\n\t0 600 rlineto\n\tclosepath\n\tendchar\n\t} ND\n"
             "/B {\n\t0 600 hsbw\n\t100 0 rmoveto\n\t300 0 rlineto\n\t0 500 rlineto\n\tclosepath\n\tendchar\n\t} ND\n"
             "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n"
             "mark currentfile closefile\n";
    }
    const std::string cmd = "/usr/bin/t1asm -b " + t1a + " " + pfb;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    FT_Face t1 = peer.Open(pfb);
    ASSERT_TRUE(t1);
    GFCFFFromType1 converter(t1);
    GFReport report;
    std::unique_ptr<GFCFFFontSet> set = converter.Convert(&report, true, true);
    ASSERT_TRUE(set);
    EXPECT_FALSE(report.HasErrors());
    // The Encoding is a custom one (format 0, no codes), not the predefined operand 0.
    GFCFFDict* top = set->GetTopDictIndex()->GetDict(0);
    // The entry has to exist: without operator 16 a CFF reader assumes the Standard Encoding, just
    // as with the operand 0.
    const int32_t at = top->Find(16);
    ASSERT_GE(at, 0);
    EXPECT_EQ(top->GetEntryKind(at), GFCFFDict::kOffset);
    GFReport er;
    GFCFFCharset charset(set.get(), 0, er);
    GFCFFEncoding encoding(set.get(), 0, er, charset);
    EXPECT_FALSE(er.HasErrors());
    // As elsewhere, a value below 1 means no glyph, be it negative or .notdef.
    for (int32_t code = 0; code < 256; ++code)
        EXPECT_LT(encoding.GetGlyph(code), 1) << code;
    GCharBuffer bytes;
    ASSERT_TRUE(GFCFFToCFF::WriteBytes(*set, bytes, report));
    FT_Face back = nullptr;
    ASSERT_EQ(FT_New_Memory_Face(peer.Get(), bytes.GetData(), FT_Long(bytes.GetLength()), 0, &back), 0);
    // The three glyphs are .notdef, A and B. They must be in the CFF, or the codes below would
    // give 0 simply because there is nothing to reach.
    ASSERT_EQ(back->num_glyphs, 3);
    // The original and the converted font go through the same checks. The Type 1 face shows that
    // the expectation holds for the source, so that a failure on the CFF face alone points at the
    // conversion.
    for (FT_Face face : {t1, back})
        for (FT_Int m = 0; m < face->num_charmaps; ++m) {
            if (face->charmaps[m]->encoding == FT_ENCODING_UNICODE)
                continue;  // FreeType's own map from glyph names
            ASSERT_EQ(FT_Set_Charmap(face, face->charmaps[m]), 0);
            // FT_Get_Char_Index gives 0 for a code without a glyph. 65 and 66 are the codes the
            // Standard Encoding would give to A and B.
            EXPECT_EQ(FT_Get_Char_Index(face, 65), 0u) << (face == t1 ? "Type 1" : "CFF") << " charmap " << m;
            EXPECT_EQ(FT_Get_Char_Index(face, 66), 0u) << (face == t1 ? "Type 1" : "CFF") << " charmap " << m;
        }
    FT_Done_Face(back);
    FT_Done_Face(t1);
}

// The kinds of Type 1 encoding, the FSType key, a font of .notdef alone and one
// without Subrs, as fontTools reads the CFF the converter writes.
TEST(GFCFFFromType1, EncodingKindsFSTypeAndSmallFontsAsFontToolsReads)
{
    GFPeerLibrary peer;
    const std::string dir = std::string(QX_TEST_TMP_DIR) + "/t1kinds";
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    struct Cleanup {
        std::string dir;
        ~Cleanup() { std::filesystem::remove_all(dir); }
    } cleanup{dir};
    const std::string glyphA =
        "/A {\n\t0 600 hsbw\n\t100 0 rmoveto\n\t400 0 rlineto\n\t0 600 rlineto\n\tclosepath\n\tendchar\n\t} ND\n";
    const std::string glyphE =
        "/eacute {\n\t0 500 hsbw\n\t50 0 rmoveto\n\t300 0 rlineto\n\t0 400 rlineto\n\tclosepath\n\tendchar\n\t} ND\n";
    // count is the size of the CharStrings dictionary and includes .notdef, which the lambda
    // writes itself: with A and eacute it is 3. The texts for info, encoding and subrs are whole
    // lines and may be empty.
    auto font = [](const std::string& name, const std::string& info, const std::string& encoding,
                   const std::string& subrs, const std::string& glyphs, int count) {
        return "%!PS-AdobeFont-1.0: " + name + " 001.000\n11 dict begin\n/FontInfo 2 dict dup begin\n/FullName (" +
               name + ") readonly def\n" + info + "end readonly def\n/FontName /" + name + " def\n" + encoding +
               "/PaintType 0 def\n/FontType 1 def\n/FontMatrix [0.001 0 0 0.001 0 0] readonly def\n"
               "/FontBBox {0 0 700 700} readonly def\ncurrentdict end\ncurrentfile eexec\n"
               "dup /Private 8 dict dup begin\n/RD{string currentfile exch readstring pop}executeonly def\n"
               "/ND{noaccess def}executeonly def\n/NP{noaccess put}executeonly def\n"
               "/BlueValues [-15 0 700 715] ND\n/MinFeature{16 16}ND\n/password 5839 def\n" +
               subrs + "2 index /CharStrings " + std::to_string(count) +
               " dict dup begin\n/.notdef {\n\t0 500 hsbw\n\tendchar\n\t} ND\n" + glyphs +
               "end\nend\nreadonly put\nnoaccess put\ndup /FontName get exch definefont pop\n"
               "mark currentfile closefile\n";
    };
    // ISOLatin1Encoding is not among the predefined encodings of CFF, so it becomes a custom one;
    // the other two names are predefined and need no codes. A font with A as glyph 1 needs a
    // custom charset, because ISOAdobe has the space there. With .notdef alone the predefined
    // charset is enough, the case in which the charset writer gives the integer 0. An FSType of 0
    // leaves no PostScript entry.
    struct Case {
        const char* name;
        std::string info, encoding, subrs, glyphs;
        int count;
        const char* expected;  // fontTools: Encoding, codes 65 and 233, PostScript, glyphs, charset, Subrs, BlueValues
                               // (written as the deltas -15 15 700 15, read back whole)
    } cases[] = {
        {"Latin", "/FSType 8 def\n", "/Encoding ISOLatin1Encoding def\n",
         "/Subrs 1 array\ndup 0 {\n\treturn\n\t} NP\nND\n", glyphA + glyphE, 3,
         "custom A eacute /FSType 8 def 3 custom 0 -15,0,700,715"},
        {"Expert", "/FSType 0 def\n", "/Encoding ExpertEncoding def\n", "", glyphA, 2,
         "ExpertEncoding - - None 2 custom 0 -15,0,700,715"},
        {"Standard", "", "/Encoding StandardEncoding def\n", "", glyphA, 2,
         "StandardEncoding - - None 2 custom 0 -15,0,700,715"},
        {"Notdef", "", "/Encoding StandardEncoding def\n", "", "", 1,
         "StandardEncoding - - None 1 predefined 0 -15,0,700,715"},
    };
    for (const Case& c : cases) {
        // The files carry the name of the case, so a round does not overwrite the font of another
        // one while the directory exists.
        const std::string t1a = dir + "/" + c.name + ".t1a", pfb = dir + "/" + c.name + ".pfb",
                          cff = dir + "/" + c.name + ".cff";
        std::ofstream(t1a) << font(c.name, c.info, c.encoding, c.subrs, c.glyphs, c.count);
        const std::string cmd = "/usr/bin/t1asm -b " + t1a + " " + pfb;
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        FT_Face t1 = peer.Open(pfb);
        ASSERT_TRUE(t1) << c.name;
        GFCFFFromType1 converter(t1);
        GFReport report;
        std::unique_ptr<GFCFFFontSet> set = converter.Convert(&report, true, true);
        ASSERT_TRUE(set) << c.name;
        EXPECT_FALSE(report.HasErrors()) << c.name;
        GCharBuffer bytes;
        ASSERT_TRUE(GFCFFToCFF::WriteBytes(*set, bytes, report));
        std::ofstream(cff, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.GetData()), std::streamsize(bytes.GetLength()));
        const std::string out = GFTestRunPython(
            "from fontTools.cffLib import CFFFontSet\n"
            "c = CFFFontSet(); c.decompile(open('" +
            cff +
            "', 'rb'), None)\n"
            "top = c.topDictIndex[0]\n"
            "e = top.Encoding\n"
            "kind = e if isinstance(e, str) else 'custom'\n"
            "codes = ['-', '-'] if isinstance(e, str) else [e[65], e[233]]\n"
            "ps = top.rawDict.get('PostScript')\n"
            "cs = 'predefined' if isinstance(top.rawDict.get('charset'), int) and top.rawDict['charset'] < 3 "
            "else 'custom'\n"
            "subrs = len(top.Private.Subrs) if 'Subrs' in top.Private.rawDict else 0\n"
            "blues = ','.join('%g' % v for v in top.Private.rawDict['BlueValues'])\n"
            "print(kind, codes[0], codes[1], ps, len(top.CharStrings), cs, subrs, blues)\n");
        // Eight words are compared at once, in the order the script prints them. For a predefined
        // encoding fontTools gives a name and no array, so the script prints a dash for the two
        // codes.
        EXPECT_EQ(out.substr(0, out.find('\n')), c.expected) << c.name;
        // Without the charstring conversion the Private DICT keeps the Subrs the font has, and only those.
        GFCFFFromType1 keep(t1);
        std::unique_ptr<GFCFFFontSet> type1 = keep.Convert(&report, false, false);
        ASSERT_TRUE(type1) << c.name;
        // Operator 18 leads to the Private DICT, which holds operator 19, Subrs. The cast leaves a
        // null value null, so the ASSERT below covers a missing Private DICT.
        auto* priv = static_cast<GFCFFDict*>(type1->GetTopDictIndex()->GetDict(0)->GetValue(18));
        ASSERT_TRUE(priv) << c.name;
        // Both sides are truth values: an entry is expected exactly when the case wrote a Subrs
        // array. The Latin case has one, the other three have none and must not get an empty one.
        EXPECT_EQ(priv->GetValue(19) != nullptr, !c.subrs.empty()) << c.name;
        FT_Done_Face(t1);
    }
}
