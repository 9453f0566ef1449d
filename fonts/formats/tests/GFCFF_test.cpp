// The CFF object model: INDEX, DICT, DICT INDEX, the number codec, reports,
// and the reading of real CFF fonts against fontTools.
#include "fontformats/GFCFF.h"
#include "fontformats/GFStreamFilters.h"

#include "GFTestFonts.h"

#include FT_TRUETYPE_TAGS_H

#include <sstream>

namespace {
std::vector<uint8_t> Bytes(const GCharBuffer& b)
{
    return std::vector<uint8_t>(b.GetData(), b.GetData() + b.GetLength());
}
GCharBuffer Buf(std::initializer_list<uint8_t> l)
{
    std::vector<uint8_t> v(l);
    return GCharBuffer(v.data(), int32_t(v.size()));
}
int32_t Id(const GMessage& m) { return m.GetID(); }
}  // namespace

// Each row sits on an edge of one of the number forms: a single byte, value + 139, holds -107 to
// 107; two bytes reach 1131 either way; a lead byte of 28 takes 16 bits and 29 takes 32. For 1131
// the lead is 0xfa = 250, so (250 - 247) * 256 + 255 + 108 = 1131, and 1132 is the first value to
// need the 28 form.
TEST(GFCFFNumbers, IntegerAndRealForms)
{
    struct Row {
        int32_t value;
        std::vector<uint8_t> bytes;
    } rows[] = {
        {107, {0xf6}},
        {108, {0xf7, 0x00}},
        {-108, {0xfb, 0x00}},
        {1131, {0xfa, 0xff}},
        {1132, {28, 0x04, 0x6c}},
        {32768, {29, 0x00, 0x00, 0x80, 0x00}},
        {-107, {32}},
        {0, {139}},
    };
    for (const Row& r : rows) {
        GCharBuffer b;
        ASSERT_TRUE(GFCFFAppendInteger(b, r.value));
        EXPECT_EQ(Bytes(b), r.bytes) << r.value;
        double d = 0;
        // The decoder returns the bytes it used, so the expected length also shows that it neither
        // stopped early nor read past the number.
        EXPECT_EQ(GFCFFDecodeNumber(b.GetData(), b.GetData() + b.GetLength(), d), int32_t(r.bytes.size()));
        EXPECT_EQ(d, r.value);
    }
    GCharBuffer b;
    // A whole double takes the integer form: 3 + 139 = 142, one byte instead of a real.
    GFCFFAppendNumber(b, 3.0);
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{142}));
    b.SetLength(0);
    // A real is 30 followed by half-bytes: a is the decimal point, e the minus sign and f the end.
    // 0.5 becomes 0, a, 5, f, and -2.25 becomes e, 2, a, 2, 5, f.
    GFCFFAppendNumber(b, 0.5);
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{30, 0x0a, 0x5f}));
    b.SetLength(0);
    GFCFFAppendNumber(b, -2.25);
    EXPECT_EQ(Bytes(b), (std::vector<uint8_t>{30, 0xe2, 0xa2, 0x5f}));
    double d = 0;
    b.SetLength(0);
    // Reals are written with six significant digits, so the value read back is the rounded one and
    // not the double passed in.
    GFCFFAppendNumber(b, 0.1234567);
    ASSERT_TRUE(GFCFFOperandsAsNumber(b, d));
    EXPECT_DOUBLE_EQ(d, 0.123457);
    // Half-byte c means a negative exponent and b a positive one: 1, c, 3 is 1E-3 and 1, b, 2 is
    // 1E2.
    GCharBuffer milli = Buf({30, 0x1c, 0x3f}), hundred = Buf({30, 0x1b, 0x2f});
    ASSERT_TRUE(GFCFFOperandsAsNumber(milli, d));
    EXPECT_DOUBLE_EQ(d, 0.001);
    ASSERT_TRUE(GFCFFOperandsAsNumber(hundred, d));
    EXPECT_DOUBLE_EQ(d, 100);
    // The half-bytes 1, 2, 3, 4 run to the end of the buffer without the closing f, so the operand
    // is refused, not taken as 1234.
    GCharBuffer unterminated = Buf({30, 0x12, 0x34});
    EXPECT_FALSE(GFCFFOperandsAsNumber(unterminated, d));
    // Lead byte 28 promises two more bytes and only one is there; a cut number gives -1 in place
    // of a length.
    GCharBuffer cut = Buf({28, 0x01});
    EXPECT_EQ(GFCFFDecodeNumber(cut.GetData(), cut.GetData() + 2, d), -1);
    // The last argument is the width: 200 is above the 107 that one byte can hold, and 5 would fit
    // anywhere but no number form is four bytes long.
    EXPECT_FALSE(GFCFFEncodeInteger(b, 200, 1));
    EXPECT_FALSE(GFCFFEncodeInteger(b, 5, 4));
    // Exact widths written in place: 29 and 32 bits hold any value; a form too
    // small writes nothing.
    unsigned char place[5] = {9, 9, 9, 9, 9};
    ASSERT_TRUE(GFCFFEncodeIntegerFixed(1000, 5, place));
    EXPECT_EQ(std::vector<unsigned char>(place, place + 5), (std::vector<unsigned char>{29, 0, 0, 0x03, 0xE8}));
    // Negative values are stored in two's complement: 65536 - 300 = 65236 = 0xFED4.
    ASSERT_TRUE(GFCFFEncodeIntegerFixed(-300, 3, place));
    EXPECT_EQ(std::vector<unsigned char>(place, place + 3), (std::vector<unsigned char>{28, 0xFE, 0xD4}));
    EXPECT_FALSE(GFCFFEncodeIntegerFixed(5000, 2, place));
    // Two bytes end at 1131, so 5000 is refused; the 28 is still the one left by the call for
    // -300.
    EXPECT_EQ(place[0], 28);
    GCharBuffer one;
    EXPECT_FALSE(GFCFFAppendBigEndian(one, 256, 1));
    EXPECT_EQ(one.GetLength(), 0);
    std::vector<int32_t> list;
    GCharBuffer three = Buf({139, 140, 141, 0xff});
    // The list holds the three values before 0xff, which starts no DICT number, while the result
    // is 1: the return value is not the count of values read.
    EXPECT_EQ(GFCFFOperandsAsIntegerArray(three, list), 1);
    EXPECT_EQ(list, (std::vector<int32_t>{0, 1, 2}));
}

TEST(GFCFFIndex, BuildMeasureAndCheckedAccess)
{
    GFCFFIndex empty;
    // An INDEX without items is just its two-byte count, with no offset size and no offsets after
    // it.
    EXPECT_EQ(empty.GetSize(0), 2);
    EXPECT_EQ(empty.GetCount(), 0);
    GCharBuffer out;
    EXPECT_FALSE(empty.GetItem(0, out));

    // Offsets count from 1, so the last one is the data size plus 1, and it decides the offset
    // width. 100 + 154 bytes end at 255, which fits one byte; one byte more ends at 256 and needs
    // two. 65000 + 535 ends at 65536 and needs three.
    auto sized = [](int32_t a, int32_t b) {
        GFCFFIndex i(std::vector<GCharBuffer>{GCharBuffer(std::string(size_t(a), 'x').c_str()),
                                              GCharBuffer(std::string(size_t(b), 'y').c_str())});
        return i.GetOffSize();
    };
    EXPECT_EQ(sized(100, 154), 1);
    EXPECT_EQ(sized(100, 155), 2);
    EXPECT_EQ(sized(65000, 535), 3);

    GFCFFIndex two(std::vector<GCharBuffer>{GCharBuffer("ab"), GCharBuffer("cde")});
    ASSERT_TRUE(two.GetItem(1, out));
    EXPECT_EQ(out, GCharBuffer("cde"));
    EXPECT_FALSE(two.GetItem(2, out));
    EXPECT_FALSE(two.GetItem(-1, out));
    // Subset takes the items in the order of the list, so {1, 0} swaps them and item 0 is now
    // "cde".
    ASSERT_TRUE(two.Subset({1, 0}));
    two.GetItem(0, out);
    EXPECT_EQ(out, GCharBuffer("cde"));
    EXPECT_FALSE(two.Subset({5}));
    // Keeping no items is a valid subset, unlike naming an item that does not exist, and leaves
    // the two-byte empty form.
    ASSERT_TRUE(two.Subset({}));
    EXPECT_EQ(two.GetSize(0), 2);

    GFReport target;
    // With no font set behind the report, messages arrive under their own ID; given a set, they
    // could come wrapped in a 700300 that carries the path.
    GFReportCFF report(&target);
    struct Row {
        std::vector<uint8_t> bytes;
        // The size of the INDEX alone, or -1. An empty one followed by stray bytes measures 2; one
        // item of one byte measures 3 + 2 + 1 = 6, for the header, two offsets and the data.
        int32_t result;
        // 0 means that nothing may be reported, which does not imply success: a count of 1 with no
        // offset size byte gives -1 silently. Offsets 1, 5, 3 run backwards and give 700304, while
        // an end offset of 9 with one byte of data gives 700306.
        int32_t message;
    } rows[] = {
        {{0x00, 0x00, 0x01, 0x02}, 2, 0},
        {{0x00, 0x01}, -1, 0},
        {{0x00}, -1, 700306},
        {{0x00, 0x01, 0x05}, -1, 700305},
        {{0x00, 0x02, 0x01, 0x01, 0x05, 0x03, 'a', 'b', 'c', 'd'}, -1, 700304},
        {{0x00, 0x01, 0x01, 0x01, 0x09, 'a'}, -1, 700306},
        {{0x00, 0x01, 0x01, 0x01, 0x02, 'a'}, 6, 0},
        // A count of 65535 with offsets of 4 bytes, but almost no data: measured first.
        {{0xff, 0xff, 0x04, 0x00, 0x00}, -1, 700306},
    };
    for (const Row& r : rows) {
        target.Clear();
        EXPECT_EQ(GFCFFIndex::Measure(nullptr, r.bytes.data(), int32_t(r.bytes.size()), report), r.result);
        if (r.message) {
            ASSERT_EQ(target.GetErrors().size(), 1u);
            EXPECT_EQ(Id(target.GetErrors()[0]), r.message);
        } else {
            EXPECT_TRUE(target.GetErrors().empty());
        }
    }
}

TEST(GFCFFDict, ReadWriteAndDamage)
{
    GFReport target;
    GFReportCFF report(&target);
    // Four operands of 0x8b, which is 139 and so zero, followed by operator 5. The operands are
    // kept as raw bytes without the operator, hence the length of 4 below.
    GCharBuffer bbox = Buf({0x8b, 0x8b, 0x8b, 0x8b, 0x05});
    GFCFFDict d;
    ASSERT_EQ(d.Read(bbox.GetData(), bbox.GetLength(), true, report), 5);
    ASSERT_EQ(d.GetCount(), 1);
    EXPECT_EQ(d.GetOperator(0), 5);
    EXPECT_EQ(d.GetOperands(5)->GetLength(), 4);
    GCharBuffer out;
    GFCFFFixups fixups;
    d.Write(1, out, fixups);
    // The DICT holds no offsets, so writing it gives back the bytes that were read, whatever the
    // width passed.
    EXPECT_EQ(Bytes(out), Bytes(bbox));
    EXPECT_EQ(d.GetValueAt(7), nullptr);
    EXPECT_EQ(d.GetOperator(-1), 0);

    // Operator byte 12 is an escape: the next byte completes the code as 12 * 256 + 30 = 3102. The
    // same DICT object is read again, and the entry from the earlier read is gone. An operator
    // without operands is kept, with a null value.
    GCharBuffer ros = Buf({12, 30});
    ASSERT_EQ(d.Read(ros.GetData(), 2, true, report), 2);
    EXPECT_EQ(d.GetOperator(0), 3102);
    EXPECT_EQ(d.GetValueAt(0), nullptr);

    // Operands at the end with no operator after them are only a warning, and the read still
    // accounts for all three bytes.
    GCharBuffer open = Buf({0x8b, 0x05, 0x8b});
    EXPECT_EQ(d.Read(open.GetData(), 3, true, report), 3);
    ASSERT_EQ(target.GetWarnings().size(), 1u);
    EXPECT_EQ(Id(target.GetWarnings()[0]), 700353);

    // The 0xff is at offset 3, but the message names 2, where the operands of the failing entry
    // begin.
    GCharBuffer bad = Buf({0x8b, 0x05, 0x8b, 0xff, 0x05});
    EXPECT_EQ(d.Read(bad.GetData(), 5, true, report), -1);
    EXPECT_EQ(Id(target.GetErrors().back()), 700301);
    EXPECT_EQ(target.GetErrors().back().GetArgCount(), 1);
    EXPECT_NE(target.GetErrors().back().GetText().ToUTF8().find("offset 2"), std::string::npos)
        << target.GetErrors().back().GetText().ToUTF8();

    // Bytes 22 to 27 and 31 are taken as one-byte operators after a warning
    // that names the byte.
    for (uint8_t op : {uint8_t(22), uint8_t(27), uint8_t(31)}) {
        GFReport t;
        GFCFFDict e;
        // The entry after the odd operator shows that reading goes on: the operand 0x8c belongs to
        // the odd byte and 0x8b to operator 5.
        GCharBuffer odd = Buf({0x8c, op, 0x8b, 0x05});
        {
            GFReportCFF r(&t);
            ASSERT_EQ(e.Read(odd.GetData(), 4, true, r), 4);
        }
        ASSERT_EQ(e.GetCount(), 2);
        EXPECT_EQ(e.GetOperator(0), op);
        ASSERT_NE(e.GetOperands(op), nullptr);
        EXPECT_EQ(e.GetOperands(op)->GetLength(), 1);
        EXPECT_EQ(e.GetOperator(1), 5);
        ASSERT_EQ(t.GetWarnings().size(), 1u);
        EXPECT_EQ(Id(t.GetWarnings()[0]), 700354);
        EXPECT_EQ(t.GetWarnings()[0].GetText().ToUTF8(),
                  "(" + std::to_string(op) + ") is not a valid CFF dict operator");
        EXPECT_FALSE(t.HasErrors());
    }

    GFCFFDict priv;
    GFCFFDict top;
    top.Append(18, GFCFFRef(new GFCFFDict), GFCFFDict::kSizeOffset);
    out.SetLength(0);
    fixups.clear();
    top.Write(5, out, fixups);
    // The size and the offset take five bytes each and the operator one. Both numbers are covered
    // by a single fixup marked as a pair, and GetSize has to agree with what Write appends.
    EXPECT_EQ(out.GetLength(), 11);
    ASSERT_EQ(fixups.size(), 1u);
    EXPECT_EQ(fixups[0].pair, 1);
    EXPECT_EQ(fixups[0].width, 5);
    EXPECT_EQ(top.GetSize(5), 11);

    GFCFFDictIndex di;
    EXPECT_EQ(di.GetSize(1), 2);
    EXPECT_EQ(di.GetDict(0), nullptr);
    // Offsets 1 and 1 describe a DICT of no bytes, which is refused.
    GCharBuffer equal = Buf({0x00, 0x01, 0x01, 0x01, 0x01});
    EXPECT_EQ(di.Read(equal.GetData(), equal.GetLength(), true, report), -1);
    EXPECT_EQ(Id(target.GetErrors().back()), 700304);
    // offSize above 4 is refused as such; offSize 0 reads every offset as 0, so the
    // DICT asked for (here the second) points outside the INDEX.
    GCharBuffer wide = Buf({0x00, 0x01, 0x05, 0x00, 0x00, 0x00, 0x00, 0x01});
    EXPECT_EQ(di.Read(wide.GetData(), wide.GetLength(), true, report), -1);
    EXPECT_EQ(Id(target.GetErrors().back()), 700305);
    EXPECT_EQ(target.GetErrors().back().GetText().ToUTF8().find("(5)") != std::string::npos, true);
    GCharBuffer zero = Buf({0x00, 0x02, 0x00, 0x8b, 0x05});
    EXPECT_EQ(di.ReadItems(zero.GetData(), zero.GetLength(), true, report, 1), -1);
    EXPECT_EQ(Id(target.GetErrors().back()), 700304);
    EXPECT_NE(target.GetErrors().back().GetText().ToUTF8().find('1'), std::string::npos);
    // One DICT asked for beyond the count; a DICT whose bytes hold 0xff is kept
    // in the list and reported as corrupt after its own error.
    GCharBuffer one = Buf({0x00, 0x01, 0x01, 0x01, 0x03, 0x8b, 0x05});
    EXPECT_EQ(di.ReadItems(one.GetData(), one.GetLength(), true, report, 1), -1);
    EXPECT_EQ(Id(target.GetErrors().back()), 700302);
    // The result is the length of the whole INDEX: 3 bytes of header, 2 of offsets and 2 of DICT
    // data.
    EXPECT_EQ(di.ReadItems(one.GetData(), one.GetLength(), true, report, 0), 7);
    EXPECT_EQ(di.GetCount(), 1);
    GCharBuffer damaged = Buf({0x00, 0x01, 0x01, 0x01, 0x04, 0xff, 0x8b, 0x05});
    // The target gathers errors through the whole test, so the two new ones are counted from here.
    const size_t before = target.GetErrors().size();
    EXPECT_EQ(di.Read(damaged.GetData(), damaged.GetLength(), true, report), -1);
    ASSERT_EQ(target.GetErrors().size(), before + 2);
    EXPECT_EQ(Id(target.GetErrors()[before]), 700301);
    EXPECT_EQ(Id(target.GetErrors()[before + 1]), 700303);
    EXPECT_EQ(di.GetCount(), 1);
}

TEST(GFReportCFF, PathsAndOperatorNames)
{
    GFCFFFontSet set;
    // The references in the set own both DICTs; the raw pointers stay usable as long as the set
    // lives.
    auto* top = new GFCFFDict;
    auto* priv = new GFCFFDict;
    top->Append(18, GFCFFRef(priv), GFCFFDict::kSizeOffset);
    set.GetTopDictIndex()->AppendDict(GFCFFRef(top));
    GFReport target;
    GFReportCFF report(&target, &set);
    // The path is found by searching from the font set for the object. The number after it is an
    // item index for an INDEX, but an operator for a DICT: 3081 is 12 * 256 + 9 and shows as
    // BlueScale.
    report.AddObjectError(set.GetStringIndex(), 3, GMessage(700306));
    ASSERT_EQ(target.GetErrors().size(), 1u);
    const GMessage& m = target.GetErrors()[0];
    EXPECT_EQ(m.GetID(), 700300);
    EXPECT_EQ(m.GetText().ToUTF8(), "StringIndex/3: corrupt INDEX");
    report.AddObjectError(priv, 3081, GMessage(700303));
    EXPECT_EQ(target.GetErrors()[1].GetText().ToUTF8(), "TopDictIndex/0/Private/BlueScale: corrupt DICT");
    // A DICT that the set does not contain has no path, so its message goes through unwrapped; the
    // same happens below to a known DICT when the report has no set.
    GFCFFDict stray;
    report.AddObjectError(&stray, 700306);
    EXPECT_EQ(target.GetErrors()[2].GetID(), 700306);
    GFReportCFF plain(&target);
    plain.AddObjectError(priv, 700306);
    EXPECT_EQ(target.GetErrors()[3].GetID(), 700306);
    // Codes without a name print as Op and the number. 12 alone is only the escape byte, and 3088
    // is the pair 12, 16.
    EXPECT_EQ(GFCFFDictOperatorName(12), "Op12");
    EXPECT_EQ(GFCFFDictOperatorName(3088), "Op3088");
    EXPECT_EQ(GFCFFDictOperatorName(3110), "FontName");
    // This kind of report throws at the first error instead of collecting it.
    GFReportException thrower;
    EXPECT_EQ(GFTestCode([&] { thrower.AddError(GMessage(700306)); }), 2450);
}

TEST(GFCharStringOperators, NamesBothWays)
{
    // Two-byte operators are coded as 12 * 256 plus the second byte, so 3085 is 12, 13, which has
    // no name, and flex1 is 12, 37 = 3109.
    EXPECT_EQ(GFCharStringOperatorName(3085), "operator3085");
    EXPECT_EQ(GFCharStringOperatorName(16), "operator16");
    EXPECT_EQ(GFCharStringOperatorName(3109), "flex1");
    uint16_t c = 0;
    EXPECT_TRUE(GFCharStringOperatorFromName("flex1", c));
    EXPECT_EQ(c, 3109);
    EXPECT_TRUE(GFCharStringOperatorFromName("operator28", c));
    EXPECT_EQ(c, 28);
    // A number not written in its shortest form still gives its code, but
    // the name does not count as known.
    c = 0;
    // The code was cleared first, so the 28 comes from this call even though it returns false;
    // callers have to test the result, not the code.
    EXPECT_FALSE(GFCharStringOperatorFromName("operator028", c));
    EXPECT_EQ(c, 28);
    EXPECT_FALSE(GFCharStringOperatorFromName("nonsense", c));
    // The number is taken as 16 bits, however long it is.
    EXPECT_TRUE(GFCharStringOperatorFromName("operator65564", c));
    // 65564 - 65536 = 28.
    EXPECT_EQ(c, 28);
    EXPECT_TRUE(GFCharStringOperatorFromName("operator12345678901234567890", c));
    EXPECT_EQ(c, 2770);
    EXPECT_TRUE(GFCharStringOperatorFromName("operator0", c));
    EXPECT_EQ(c, 0);
    // At least one digit must follow the word, and a sign is not a digit.
    EXPECT_FALSE(GFCharStringOperatorFromName("operator", c));
    EXPECT_FALSE(GFCharStringOperatorFromName("operator-1", c));
}

TEST(GFCFFFontSet, RealFontsAgainstFontTools)
{
    struct Case {
        std::string path;
        int face;
    } cases[] = {{kUrwOpenType + "/NimbusSans-Regular.otf", 0}, {kNotoSans, 0}, {kUrwOpenType + "/C059-Roman.otf", 0}};
    for (const Case& c : cases) {
        GFParsedStream h(GFTestPath(c.path));
        // The face number matters only for a collection; a single font is opened directly and
        // ignores it.
        GFFontOTFCFF f =
            h.GetKind() == &kGFKindFontCollection ? GFFontOTFCFF(GFFontCollection(h).GetFont(c.face)) : GFFontOTFCFF(h);
        GInStream* table = nullptr;
        f.OpenCFFTable(table);
        // OpenCFFTable hands back a raw pointer that the caller must delete, so it is taken over
        // before anything else can fail.
        std::unique_ptr<GInStream> keep(table);
        GBuffer bytes;
        table->ReadAll(bytes);
        GFCFFFontSet set;
        GFReport target;
        GFReportCFF report(&target, &set);
        ASSERT_TRUE(GFCFFReadFontSet(bytes.GetData(), bytes.GetLength(), set, report)) << c.path;
        GCharBuffer name;
        set.GetNameIndex()->GetItem(0, name);
        GFCFFDict* top = set.GetTopDictIndex()->GetDict(0);
        ASSERT_TRUE(top);
        // A CID-keyed font keeps its Private DICTs in FDArray, so the first of them is compared.
        // Stem widths that are absent print as 0, and the four values are read back below in the
        // order printed.
        std::string peer = GFTestRunPython("from fontTools.ttLib import TTFont\n"
                                           "f = TTFont('" +
                                           c.path + "', fontNumber=" + std::to_string(c.face) +
                                           ")\ncff = f['CFF '].cff\ntd = cff.topDictIndex[0]\n"
                                           "p = td.FDArray[0].Private if hasattr(td, 'FDArray') else td.Private\n"
                                           "print(cff.fontNames[0], td.CharStrings.charStringsIndex.__len__(),"
                                           " getattr(p, 'StdVW', 0), getattr(p, 'StdHW', 0))\n");
        std::istringstream in(peer);
        std::string peerName;
        int32_t glyphs = 0;
        double stdVW = 0, stdHW = 0;
        in >> peerName >> glyphs >> stdVW >> stdHW;
        // The name item carries a length and is not treated as zero-terminated, so the string is
        // built from both.
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(name.GetData()), size_t(name.GetLength())), peerName);
        EXPECT_EQ(f.GetGlyphCount(), glyphs);
        // fontTools gives the stems in the font's own units, whereas GetStemV and GetStemH return
        // them scaled.
        double scale = f.GetFontImp()->GetScale();
        EXPECT_DOUBLE_EQ(f.GetStemV(), stdVW * scale) << c.path;
        EXPECT_DOUBLE_EQ(f.GetStemH(), stdHW * scale) << c.path;
    }
    GFFontType1 t1(GFTestPath(kUrwType1 + "/NimbusSans-Regular.t1"));
    GInStream* s = nullptr;
    // A Type 1 font has no table directory, so asking for its CFF table must fail with this code.
    EXPECT_EQ(GFTestCode([&] { GFStripperOTFTable bad(t1.GetFontImp()->GetFace(), TTAG_CFF); }), 700030);
    GFFontOTFCFF otf(GFTestPath(kUrwOpenType + "/NimbusSans-Regular.otf"));
    // Adding 1 to the tag changes its last letter and gives a table that the font does not have;
    // any nonzero code will do.
    EXPECT_NE(GFTestCode([&] { GFStripperOTFTable none(otf.GetFontImp()->GetFace(), TTAG_GSUB + 1); }), 0);
    delete s;
}
