// CMap objects, the CMap parser and the CMap handles: crafted CMaps for the
// rules, every CMap of poppler-data against fontTools' reading.
#include "fontformats/GFCMapParser.h"
#include "fontformats/GFLimits.h"

#include "GFTestFonts.h"

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

namespace {
// Hands back the parser's raw result, so that a null for text holding no CMap reaches the caller;
// CID and Uni go through the handles' stream constructors instead.
GFParsedStreamImp* ParseText(const std::string& text)
{
    GBuffer b(text.data(), int32_t(text.size()));
    GMemoryInStream s(b);
    return GFParsedStreamFactory::GetInstance()->GetCMapParser()->Parse(s);
}

// The buffer and the stream die on return, so whatever the handle needs later, such as the source
// that OpenSource reads back, must not depend on them.
GFCMapCID CID(const std::string& text)
{
    GBuffer b(text.data(), int32_t(text.size()));
    GMemoryInStream s(b);
    return GFCMapCID(s);
}

GFCMapUnicode Uni(const std::string& text)
{
    GBuffer b(text.data(), int32_t(text.size()));
    GMemoryInStream s(b);
    return GFCMapUnicode(s);
}

// The length n is part of the code's identity: 0x41 in one byte and 0x0041 in two bytes are
// different codes.
GSmallByteString Code(uint32_t v, int n) { return GSmallByteString(v, n); }

// Stops before code space ranges, writing mode and mappings, and leaves out endcmap, so each
// caller adds its own body and its own ending. The tests read Japan1, supplement 6 and version
// 10.003 back, so a change here changes their expected values.
std::string Header(const std::string& name)
{
    return "/CIDInit /ProcSet findresource begin 12 dict begin begincmap\n/CIDSystemInfo 3 dict dup begin\n"
           "/Registry (Adobe) def /Ordering (Japan1) def /Supplement 6 def end def\n/CMapName /" +
           name + " def /CMapVersion 10.003 def /CMapType 1 def\n";
}

// The first byte settles the length of a code: 00 to 80 stands alone, while 81 to 9F needs a
// second byte from 40 to FC.
const std::string kTwoSpaces = "2 begincodespacerange <00> <80> <8140> <9FFC> endcodespacerange\n";

// Answers -1 for a code without a mapping, which keeps it apart from a code mapped to CID 0.
int32_t CIDOf(const GFCMapCID& m, uint32_t v, int n)
{
    int32_t cid = -1;
    return m.CodeToCID(Code(v, n), cid) ? cid : -1;
}

// Writes four upper-case hex digits per UTF-16 unit, so a surrogate pair gives eight digits. Upper
// case matters because the peer's targets are compared as text.
std::string Utf16(const GBuffer& units)
{
    std::string s;
    for (int32_t i = 0; i < units.GetUnitCount(); ++i) {
        char b[8];
        std::snprintf(b, sizeof b, "%04X", units.GetUnit(i));
        s += b;
    }
    return s;
}
}  // namespace

TEST(GFCMapImp, DecodeAndCodeSpaceMerging)
{
    GFCMapCID m = CID(Header("Test-H") + kTwoSpaces + "endcmap");
    GFCodeArray codes;
    GBuffer text("\x41\x81\x40", 3);
    // 41 lies in the one-byte range, and 81 40 is the first code of the two-byte range, so three
    // bytes make two codes.
    ASSERT_TRUE(m.Decode(text, codes));
    ASSERT_EQ(codes.GetCount(), 2);
    EXPECT_EQ(codes[0], Code(0x41, 1));
    EXPECT_EQ(codes[1], Code(0x8140, 2));
    // 81 can only open a two-byte code, so a text ending after it fails to decode, while an empty
    // text decodes to no codes and succeeds.
    EXPECT_FALSE(m.Decode(GBuffer("\x81", 1), codes));
    EXPECT_TRUE(m.Decode(GBuffer(), codes));

    GFSpanArray spans;
    int32_t a, b, c;
    auto span = [](uint32_t lo, uint32_t hi, int n) { return GFCodeSpan{{lo, uint8_t(n)}, {hi, uint8_t(n)}}; };
    GFCMapImp::InsertRange(spans, span(0x8140, 0x9000, 2), a, b, c);
    // The second range starts at 8F00, inside 8140 to 9000, so the two become one range ending at
    // 9FFC.
    GFCMapImp::InsertRange(spans, span(0x8F00, 0x9FFC, 2), a, b, c);
    ASSERT_EQ(spans.size(), 1u);
    EXPECT_EQ(spans[0].high.value, 0x9FFCu);
    GFCMapImp::InsertRange(spans, span(0x20, 0x7E, 1), a, b, c);
    // 30 to 39 lies wholly inside 20 to 7E, so nothing is added and the high end must not shrink
    // to 39.
    GFCMapImp::InsertRange(spans, span(0x30, 0x39, 1), a, b, c);
    ASSERT_EQ(spans.size(), 2u);
    EXPECT_EQ(spans[0].high.value, 0x7Eu);
    // 7F follows 7E directly but shares no code with it, and only shared codes merge ranges.
    GFCMapImp::InsertRange(spans, span(0x7F, 0x80, 1), a, b, c);
    EXPECT_EQ(spans.size(), 3u);  // touching ranges stay apart
    // One-byte codes sort below two-byte codes.
    EXPECT_TRUE((GFCode{0x41, 1}) < (GFCode{0x0000, 2}));
}

TEST(GFCMapImp, NamesWritingModeAndHeader)
{
    // Without a CMap body the writing mode follows the name's ending: -V gives 1, while -H and the
    // lower-case -v give 0.
    EXPECT_EQ(GFCMapCID(std::string("Adobe-Japan1-UCS2-V")).GetWritingMode(), 1);
    EXPECT_EQ(GFCMapCID(std::string("Adobe-Japan1-H")).GetWritingMode(), 0);
    EXPECT_EQ(GFCMapCID(std::string("Odd-v")).GetWritingMode(), 0);
    // This handle is given nothing but a name. It still answers for its kind and type, but it has
    // no code for a CID, and opening its source fails with 700040.
    GFCMapCID byName(std::string("UniJIS-UCS2-V"));
    EXPECT_TRUE(byName.Get()->IsUnicodeKeyed());
    EXPECT_TRUE(byName.IsUnicodeBased());
    EXPECT_EQ(byName.Get()->GetCMapType(), 1);
    GSmallByteString code;
    EXPECT_FALSE(byName.CIDToCode(5, code));
    GInStream* s = nullptr;
    EXPECT_EQ(GFTestCode([&] { byName.OpenSource(s); }), 700040);

    // The name ends in -H, yet the body sets WMode 1. The body's value has to win over the one the
    // name suggests.
    GFCMapCID m = CID(Header("Test-H") + "/WMode 1 def\n" + kTwoSpaces + "endcmap");
    std::string v;
    m.GetName(v);
    EXPECT_EQ(v, "Test-H");
    m.GetRegistry(v);
    EXPECT_EQ(v, "Adobe");
    m.GetOrdering(v);
    EXPECT_EQ(v, "Japan1");
    EXPECT_EQ(m.GetSupplement(), 6);
    EXPECT_EQ(m.GetWritingMode(), 1);
    // The version is kept as a whole number, so 10.003 reads as 10.
    EXPECT_EQ(m.Get()->GetCMapVersion(), 10);
    // Code space ranges are not mapping entries, so a CMap with two of them and no mappings counts
    // 0.
    EXPECT_EQ(m.Get()->GetEntryCount(), 0u);
    m.OpenSource(s);
    // OpenSource hands out a stream that the caller must delete; the holder does so even if a
    // later step leaves the test.
    std::unique_ptr<GInStream> keep(s);
    GBuffer all;
    s->ReadAll(all);
    EXPECT_GT(all.GetLength(), 100);
}

TEST(GFCMapCIDImp, RangesCharsNotdefsAndBounds)
{
    // The entries overlap on purpose: <41> is defined twice as a char and again by the range <20>
    // <5F>, and that range overlaps <00> <3F>, which numbers its CIDs differently.
    GFCMapCID m = CID(Header("Test-H") + kTwoSpaces +
                      "1 begincidrange <8140> <817E> 633 endcidrange\n"
                      "2 begincidchar <41> 34 <41> 99 endcidchar\n"
                      "2 begincidrange <00> <3F> 1 <20> <5F> 500 endcidrange\n"
                      "1 beginnotdefrange <60> <6F> 1 endnotdefrange\nendcmap");
    // 8150 is 16 codes past 8140, so its CID is 633 + 16 = 649.
    EXPECT_EQ(CIDOf(m, 0x8150, 2), 649);
    GSmallByteString code;
    ASSERT_TRUE(m.CIDToCode(633, code));
    EXPECT_EQ(code, Code(0x8140, 2));
    EXPECT_EQ(CIDOf(m, 0x41, 1), 34);        // the first definition stays; chars before ranges
    // On its own the second range would give 500 + 0x30 = 548. The overlap makes one range 00 to
    // 5F that counts from CID 1 at code 00, which gives 81.
    EXPECT_EQ(CIDOf(m, 0x50, 1), 0x50 + 1);  // merged into the first range
    EXPECT_EQ(CIDOf(m, 0x60, 1), 1);
    // CIDs count up through a notdef range too: 65 is five codes past 60, so it gets 1 + 5 = 6 and
    // not the CID 1 of the range's start.
    EXPECT_EQ(CIDOf(m, 0x65, 1), 6);
    EXPECT_TRUE(m.IsNotdefCode(Code(0x61, 1)));
    EXPECT_FALSE(m.IsNotdefCode(Code(0x41, 1)));
    // 7F is within the code space but no entry covers it: decoding accepts it and the CID lookup
    // refuses it.
    EXPECT_EQ(CIDOf(m, 0x7F, 1), -1);
    EXPECT_EQ(m.GetMinCID(), 1);
    GFCIDArray cids;
    EXPECT_TRUE(m.TextToCIDs(GBuffer("\x41\x81\x41", 3), cids));
    ASSERT_EQ(cids.GetCount(), 2);
    EXPECT_EQ(cids[1], 634);
    // 7F decodes but has no CID, and one such code makes the whole conversion answer false.
    EXPECT_FALSE(m.TextToCIDs(GBuffer("\x41\x7f", 2), cids));

    GFCMapCID small = CID(Header("S-H") + kTwoSpaces + "1 begincidrange <20> <7E> 1 endcidrange endcmap");
    EXPECT_EQ(small.Get()->GetOwnMinCID(), 1);
    // 20 to 7E is 95 codes, which get CIDs 1 to 95; the maximum is reported as one past the last
    // of them.
    EXPECT_EQ(small.Get()->GetOwnMaxCID(), 96);
}

// A CID's codes: those of CID entries first, smallest first, then those of
// notdef ranges and notdef chars in their order; a CID with a real code is
// answered with it, never with a notdef code.
TEST(GFCMapCIDImp, CodesOfACidPutCidEntriesBeforeNotdefs)
{
    // The notdef sections stand first in the text and the range stands before the char, so the
    // expected order of codes cannot come from the order of reading.
    GFCMapCID m = CID(Header("N-H") + kTwoSpaces +
                      "1 beginnotdefrange <00> <1F> 1 endnotdefrange\n"
                      "1 beginnotdefchar <20> 1 endnotdefchar\n"
                      "1 begincidrange <50> <51> 1 endcidrange\n"
                      "1 begincidchar <41> 1 endcidchar\nendcmap");
    GSmallByteString code;
    ASSERT_TRUE(m.CIDToCode(1, code));
    EXPECT_EQ(code, Code(0x41, 1));
    GFCodeArray codes;
    m.CIDToCodes(1, codes);
    ASSERT_EQ(codes.GetCount(), 4);
    EXPECT_EQ(codes[0], Code(0x41, 1));
    EXPECT_EQ(codes[1], Code(0x50, 1));
    EXPECT_EQ(codes[2], Code(0x00, 1));
    EXPECT_EQ(codes[3], Code(0x20, 1));
    // A CID that only notdef entries give keeps their codes.
    ASSERT_TRUE(m.CIDToCode(3, code));
    // The notdef range gives 00, 01 and 02 the CIDs 1, 2 and 3, while the CID range 50 to 51
    // reaches only CID 2.
    EXPECT_EQ(code, Code(0x02, 1));
}

TEST(GFCMapCIDImp, UseCMapChainsRefuseCyclesAndTypes)
{
    GFCMapCID parent = CID(Header("P-H") + kTwoSpaces + "2 begincidchar <42> 7 <43> 8 endcidchar endcmap");
    // Parsing usecmap records just the parent's name. The link itself is made by SetUseCMap, and
    // until then the child has no access to the parent's mappings.
    GFCMapCID child = CID(Header("C-V") + "/P-H usecmap\n1 begincidchar <43> 80 endcidchar endcmap");
    std::string use;
    ASSERT_TRUE(child.GetUseCMapName(use));
    EXPECT_EQ(use, "P-H");
    child.SetUseCMap(parent);
    EXPECT_EQ(CIDOf(child, 0x42, 1), 7);
    // The parent gives <43> the CID 8, but a child's own entry hides the parent's entry for the
    // same code.
    EXPECT_EQ(CIDOf(child, 0x43, 1), 80);
    GFCodeArray codes;
    // Reverse lookup has to agree with the forward one. The parent would offer <43> for CID 8, but
    // through the child that code gives 80, so it must be dropped.
    child.CIDToCodes(8, codes);
    EXPECT_EQ(codes.GetCount(), 0);  // the child maps <43> elsewhere
    GSmallByteString c;
    EXPECT_TRUE(child.CIDToCode(7, c));
    GFCodeRangeArray ranges;
    child.GetCodeRanges(ranges);
    // The child declares no code space, so both ranges come from the parent.
    EXPECT_EQ(ranges.GetCount(), 2);
    GFCMap back;
    EXPECT_TRUE(child.GetUseCMap(back));
    EXPECT_TRUE(back == parent);
    GFCMapCID backCID;
    EXPECT_TRUE(child.GetUseCMap(backCID));
    // The child holds the parent's implementation itself and not a copy of it.
    EXPECT_EQ(backCID.GetRawImp(), parent.GetRawImp());
    EXPECT_EQ(CIDOf(backCID, 0x42, 1), 7);
    GFCMapCID orphan;
    EXPECT_FALSE(parent.GetUseCMap(orphan));
    EXPECT_TRUE(orphan.IsEmpty());
    // The child already uses the parent, so the reverse link would make lookups go round without
    // end.
    EXPECT_EQ(GFTestCode([&] { parent.SetUseCMap(child); }), 700041);  // a cycle
    GFCMapUnicode u = Uni(Header("U-H") + kTwoSpaces + "1 beginbfchar <41> <0041> endbfchar endcmap");
    EXPECT_EQ(GFTestCode([&] { child.SetUseCMap(u); }), 700044);
    // A chain longer than the library allows is refused.
    std::vector<GFCMapCID> chain;
    // Each new CMap uses the one before it, so the chain grows by one link per round. The loop
    // ends at the first refusal; if none came within 40 rounds, code would stay 0 and the final
    // check would fail.
    chain.push_back(parent);
    int32_t code = 0;
    for (int i = 0; i < 40 && code == 0; ++i) {
        chain.push_back(CID(Header("L" + std::to_string(i) + "-H") + "endcmap"));
        code = GFTestCode([&] { chain.back().SetUseCMap(chain[chain.size() - 2]); });
    }
    EXPECT_EQ(code, 700041);
}

TEST(GFCMapUnicodeImp, ForwardReverseAndUnitBytes)
{
    // The sections collide on purpose: both ranges of the first section cover <30> to <39>, <41>
    // is also a single char, and the last section holds a surrogate pair target and an array of
    // targets.
    GFCMapUnicode m =
        Uni(Header("U-H") + "1 begincodespacerange <00> <FF> endcodespacerange\n"
                            "2 beginbfrange <20> <7E> <0020> <30> <39> <FF10> endbfrange\n"
                            "1 beginbfchar <41> <00C5> endbfchar\n"
                            "2 beginbfrange <01> <05> <D83DDE00> <80> <81> [<0041> <42>] endbfrange\nendcmap");
    GBuffer t;
    // The single char wins over the range <20> <7E>, which would have given 0041.
    ASSERT_TRUE(m.CodeToUnicodeText(Code(0x41, 1), t));
    EXPECT_EQ(Utf16(t), "00C5");
    ASSERT_TRUE(m.CodeToUnicodeText(Code(0x42, 1), t));
    EXPECT_EQ(Utf16(t), "0042");
    // Two ranges cover <35>, and the first one read decides: 0020 + 0x15 = 0035, where the second
    // would give FF15.
    ASSERT_TRUE(m.CodeToUnicodeText(Code(0x35, 1), t));
    EXPECT_EQ(Utf16(t), "0035");
    // Counting through a range raises the last unit only: <03> is two past <01>, so DE00 becomes
    // DE02 and D83D stays.
    ASSERT_TRUE(m.CodeToUnicodeText(Code(0x03, 1), t));
    EXPECT_EQ(Utf16(t), "D83DDE02");
    // In the array form each code takes its own element, and the one-byte target <42> is widened
    // to the unit 0042.
    ASSERT_TRUE(m.CodeToUnicodeText(Code(0x81, 1), t));
    EXPECT_EQ(Utf16(t), "0042");
    GBuffer bytes;
    // Both <42> and <81> give U+0042; the smaller code is the one answered.
    ASSERT_TRUE(m.UnicodeToCodeBytes(0x0042, bytes));
    EXPECT_EQ(bytes, GBuffer("\x42", 1));
    EXPECT_FALSE(m.UnicodeToCodeBytes(0x4E00, bytes));
    GBuffer units;
    ASSERT_TRUE(m.Get()->TextToUnicodeText(GBuffer("\x41\x42", 2), units));
    EXPECT_EQ(Utf16(units), "00C50042");
    GFCMap base(m);
    EXPECT_TRUE(base.IsCMap());
    // A general handle accepts either kind, but the typed handles check it: a Unicode CMap is
    // refused as a CID CMap with 700043, and the opposite case with 700042.
    EXPECT_EQ(GFTestCode([&] { GFCMapCID wrong(base); }), 700043);
    EXPECT_EQ(GFTestCode([&] { GFCMapUnicode wrong(GFCMapCID(std::string("A-H"))); }), 700042);
}

TEST(GFCMapParser, TokensAndSectionRules)
{
    EXPECT_EQ(ParseText(""), nullptr);
    EXPECT_EQ(ParseText("no cmap here at all"), nullptr);
    // A hex string split over two chunks, with blanks, reads as one.
    std::string pad(1020, ' ');
    GFCMapUnicode split =
        Uni(Header("U-H") + pad + "1 beginbfchar <4 1> <00 4   1> endbfchar 1 beginbfchar <42> <4> endbfchar endcmap");
    GBuffer t;
    ASSERT_TRUE(split.CodeToUnicodeText(Code(0x41, 1), t));
    EXPECT_EQ(Utf16(t), "0041");
    // A hex string with an odd number of digits is completed with a 0, so <4> is the byte 40,
    // which as a target becomes the unit 0040.
    ASSERT_TRUE(split.CodeToUnicodeText(Code(0x42, 1), t));
    EXPECT_EQ(Utf16(t), "0040");
    // The first mapping section decides the kind; the other family is skipped.
    GFCMapUnicode first =
        Uni(Header("U-H") + "1 beginbfchar <41> <41> endbfchar 1 begincidchar <42> 5 endcidchar endcmap");
    ASSERT_TRUE(first.CodeToUnicodeText(Code(0x41, 1), t));
    EXPECT_EQ(Utf16(t), "0041");
    GFCMap none(first);
    // Since bfchar came first, this is a Unicode CMap and a CID handle refuses it, although the
    // text also holds a CID section.
    EXPECT_EQ(GFTestCode([&] { GFCMapCID c(none); }), 700043);
    // Codes of five bytes and ranges of unequal ends are refused.
    GFCMapCID refused = CID(Header("R-H") + "2 begincidchar <0102030405> 5 <41> 6 endcidchar "
                                            "1 begincidrange <20> <2020> 9 endcidrange endcmap");
    // Only <41> is left. The five-byte code is dropped together with its CID, and the rest of its
    // section is still read.
    EXPECT_EQ(refused.Get()->GetEntryCount(), 1u);
    EXPECT_EQ(CIDOf(refused, 0x41, 1), 6);
}

TEST(GFCMapParserDamage, HugeCountsCyclesAndTruncation)
{
    // Huge announced counts end with the data; a parser that kept going would hang,
    // which the test's time-out catches.
    GFCMapCID huge = CID(Header("H-H") + "2147483647 begincidrange <00> <FF> 1 endcidrange endcmap");
    EXPECT_EQ(CIDOf(huge, 0x10, 1), 17);
    // The text ends after a code with no CID and without any closing operator; the complete entry
    // before it must survive.
    GFCMapCID cut = CID(Header("T-H") + "2147483647 begincidchar <41> 3 <42>");
    EXPECT_EQ(CIDOf(cut, 0x41, 1), 3);
    std::string big = Header("B-H") + "1 begincodespacerange <00000000> <FFFFFFFF> endcodespacerange "
                                      "1 begincidrange <00000000> <FFFFFFFF> 0 endcidrange endcmap";
    GFCMapCID wide = CID(big);
    GFCodeArray all;
    // False reports that the listing stopped at the limit; the codes collected so far stay in the
    // array.
    EXPECT_FALSE(wide.Get()->ListAllCodes(all));
    EXPECT_EQ(uint32_t(all.GetCount()), GFLimits::kMaxRangeCodes);
    GSmallByteString code;
    // The range starts at code 0 with CID 0, so code and CID are the same number, and the lookup
    // answers although the listing was cut short.
    EXPECT_TRUE(wide.CIDToCode(123456789, code));
    EXPECT_EQ(code.ToUInt(), 123456789u);
}

TEST(GFCMapPeer, PopplerDataAgainstFontTools)
{
    if (!GFTestExists(kPopplerCMaps))
        GTEST_SKIP() << "poppler-data is not installed";
    // The peer script prints one record per line, led by a letter: F opens a file, and C, U and R
    // carry its CID chars, Unicode mappings and CID ranges.
    std::string peer =
        GFTestRunPython("import runpy, sys\nsys.argv = ['x', '" + kPopplerCMaps + "']\nrunpy.run_path('" +
                        std::string(QX_FONTFORMATS_TESTS) + "/peers/cmap_entries.py')\n");
    std::istringstream in(peer);
    std::string line;
    int32_t files = 0, checked = 0;
    // Handles and parent names are collected while reading and linked only after the loop, because
    // a parent may come later than the CMap that uses it.
    std::map<std::string, GFCMap> byName;
    std::map<std::string, std::string> uses;
    GFCMapCID current;
    GFCMapUnicode currentUni;
    // The first definition of a code stays in force, so these sets let later duplicates in the
    // peer's output pass without a comparison.
    std::set<std::pair<uint32_t, int>> bfSeen;
    std::set<std::pair<uint32_t, int>> chars;
    GFSpanArray earlier;
    std::string path;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string kind;
        ls >> kind;
        if (kind == "F") {
            std::string name, reg, ord, use;
            int32_t wmode = 0, sup = 0, nr = 0, nc = 0;
            ls >> path >> name >> wmode >> reg >> ord >> sup >> use >> nr >> nc;
            GFCMap any(GFTestPath(path));
            ++files;
            bool uni = any.GetKind() == &kGFKindCMapUnicode;
            // One of the two handles is left empty for each file, and the record branches test for
            // that to skip the family the CMap does not hold.
            current = uni ? GFCMapCID() : GFCMapCID(any);
            currentUni = uni ? GFCMapUnicode(any) : GFCMapUnicode();
            bfSeen.clear();
            std::string v;
            any.GetName(v);
            EXPECT_EQ(v, name) << path;
            EXPECT_EQ(any.GetWritingMode(), wmode) << path;
            any.GetRegistry(v);
            EXPECT_EQ(v, reg == "-" ? "" : reg) << path;
            EXPECT_EQ(any.GetSupplement(), sup) << path;
            std::string myUse;
            any.GetUseCMapName(myUse);
            EXPECT_EQ(myUse, use == "-" ? "" : use) << path;
            byName[name] = any;
            if (use != "-")
                uses[name] = use;
            // Chars and ranges belong to a single file; left over from the last one, they would
            // suppress valid comparisons.
            chars.clear();
            earlier.clear();
        } else if (kind == "C") {
            std::string hex;
            int32_t cid;
            ls >> hex >> cid;
            uint32_t v = uint32_t(std::stoul(hex, nullptr, 16));
            // Two hex digits make one byte, so leading zeros count: 0041 is a two-byte code.
            int n = int(hex.size() / 2);
            if (!current.IsEmpty() && chars.insert({v, n}).second) {
                EXPECT_EQ(CIDOf(current, v, n), cid) << path << " " << hex;
                ++checked;
            }
        } else if (kind == "U") {
            std::string hex, dst;
            ls >> hex >> dst;
            uint32_t v = uint32_t(std::stoul(hex, nullptr, 16));
            int n = int(hex.size() / 2);
            // The family that did not decide the CMap's kind is skipped.
            if (!currentUni.IsEmpty() && bfSeen.insert({v, n}).second) {
                GBuffer t;
                EXPECT_TRUE(currentUni.CodeToUnicodeText(Code(v, n), t)) << path << " " << hex;
                std::string mine = Utf16(t);
                for (char& ch : dst)
                    ch = char(std::toupper(static_cast<unsigned char>(ch)));
                EXPECT_EQ(mine, dst) << path << " " << hex;
                ++checked;
            }
        } else if (kind == "R") {
            std::string lo, hi;
            int32_t cid;
            ls >> lo >> hi >> cid;
            uint32_t l = uint32_t(std::stoul(lo, nullptr, 16)), h = uint32_t(std::stoul(hi, nullptr, 16));
            int n = int(lo.size() / 2);
            GFCode low{l, uint8_t(n)};
            int32_t at;
            // Where ranges overlap, the merged range keeps the numbering of the first, so a range
            // whose low end is already covered cannot be held to its own CID.
            bool covered = GFCMapImp::FindRange(earlier, low, at);
            // Chars win over ranges, so an end that is also a char is not compared. This needs a
            // file's C records to come before its R records.
            if (!current.IsEmpty() && !covered && !chars.count({l, n})) {
                EXPECT_EQ(CIDOf(current, l, n), cid) << path << " " << lo;
                if (!chars.count({h, n})) {
                    EXPECT_EQ(CIDOf(current, h, n), cid + int32_t(h - l)) << path << " " << hi;
                }
                ++checked;
            }
            int32_t a, b, c;
            // The range is recorded even when it was not compared, because later ranges must be
            // tested against all the codes seen so far.
            GFCMapImp::InsertRange(earlier, GFCodeSpan{low, {h, uint8_t(n)}}, a, b, c);
        }
    }
    // The two totals guard the loop itself: an empty or shortened peer output would otherwise pass
    // with few comparisons or none.
    EXPECT_EQ(files, 242);
    EXPECT_GT(checked, 100000);
    // usecmap chains resolve by name; a vertical CMap answers its parent's codes.
    for (auto& [name, use] : uses) {
        auto p = byName.find(use);
        ASSERT_NE(p, byName.end()) << name;
        // A CMap made only of a usecmap reference reads as an empty CID CMap; it
        // cannot take a Unicode parent (the map types must agree).
        if (byName[name].GetCMapImp()->GetMapType() == p->second.GetCMapImp()->GetMapType())
            byName[name].SetUseCMap(p->second);
        else
            EXPECT_EQ(GFTestCode([&] { byName[name].SetUseCMap(p->second); }), 700044);
    }
    GFCMapCID v(byName["UniJIS-UCS2-V"]), h(byName["UniJIS-UCS2-H"]);
    EXPECT_EQ(CIDOf(v, 0x0041, 2), CIDOf(h, 0x0041, 2));
    EXPECT_GT(CIDOf(v, 0x0041, 2), 0);
    // The vertical CMap's maximum takes in its parent's CIDs, so it cannot be the smaller one.
    EXPECT_GE(v.GetMaxCID(), h.GetMaxCID());
}

TEST(GFCMapImp, InsertCodeKeepsOrderAndTheFirstCode)
{
    auto code = [](uint32_t v, int32_t n) {
        GFCode c;
        c.length = uint8_t(n);
        c.value = v;
        return c;
    };
    std::vector<GFCode> codes;
    // Each step gives the index expected for its code. The second 42 is a duplicate and answers
    // -1; 0041 in two bytes sorts behind the three one-byte codes at 3; 40 goes to the front.
    struct Step {
        uint32_t value;
        int32_t length, index;
    } steps[] = {{0x41, 1, 0}, {0x43, 1, 1}, {0x42, 1, 1}, {0x42, 1, -1}, {0x0041, 2, 3}, {0x40, 1, 0}};
    for (const Step& s : steps) {
        // 99 is no valid answer here, so the check also proves that InsertCode sets the index on
        // every path, the duplicate included.
        int32_t index = 99;
        GFCMapImp::InsertCode(codes, code(s.value, s.length), index);
        EXPECT_EQ(index, s.index) << s.value;  // a code of another length is another code
    }
    EXPECT_EQ(codes.size(), size_t(5));
    EXPECT_TRUE(std::is_sorted(codes.begin(), codes.end()));
}

// Reverse lookups: a two-byte target wraps at 0xFFFF, the shorter of two codes of one
// value comes first, and a value without codes takes the code of its alternative.
TEST(GFCMapUnicodeImp, TargetWrapShortCodesFirstAndAlternatives)
{
    GFCMapUnicode m = Uni(Header("P-H") + "2 begincodespacerange <00> <FF> <0000> <FFFF> endcodespacerange\n"
                                          "1 beginbfrange <01> <03> <FFFF> endbfrange\n"
                                          "3 beginbfchar <41> <0041> <0041> <0041> <57> <0020> endbfchar\nendcmap");
    GBuffer t;
    // <02> is one past <01>, whose target is FFFF; the sum wraps within the unit to 0000 and does
    // not spill into a second unit.
    ASSERT_TRUE(m.CodeToUnicodeText(Code(0x02, 1), t));
    EXPECT_EQ(Utf16(t), "0000");
    GBuffer bytes;
    ASSERT_TRUE(m.UnicodeToCodeBytes(0x0041, bytes));
    EXPECT_EQ(bytes, GBuffer("\x41", 1));
    ASSERT_TRUE(m.UnicodeToCodeBytes(0x00A0, bytes));  // no code; its alternative U+0020 has <57>
    EXPECT_EQ(bytes, GBuffer("\x57", 1));
    EXPECT_FALSE(m.UnicodeToCodeBytes(0x00B5, bytes));  // neither it nor its alternative has a code
}
