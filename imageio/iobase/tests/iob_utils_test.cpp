// Exception text and message templates, the vocabulary tables, length conversion, embed URLs
// and file information.
#include "iob_test_helpers.h"

#include <iobase/iob_typedefs.h>
#include <iobase/iob_utils.h>

#include <QXTypes/qx_tarray.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>
#include <sys/stat.h>
#include <sys/time.h>

using iobtest::Started;

namespace {

// Checks the functions that turn exceptions into text, map vocabulary codes to names and back,
// convert lengths and address a region of a file through an embed URL. Template cases pass their
// values through Args into the array from which IOB_FormatWithArguments takes them in order;
// exception cases go through IOB_ExceptionToText, which returns the printed form when the template
// cannot be filled. Vocabulary cases walk tables of function pointers with the expected answers.
// URL cases derive one region from another and read back parameters, tags and sizes.
QX_TArray Args(std::initializer_list<QX_TAny> values) {
  QX_TArray a(static_cast<QX_TInt32>(values.size()));
  QX_TInt32 i = 0;
  for (const QX_TAny& v : values) a[i++] = v;
  return a;
}

std::string Format(const char* pattern, std::initializer_list<QX_TAny> values) {
  return IOB_FormatWithArguments(QX_TString(pattern), Args(values)).ToUTF8();
}

}  // namespace

struct ExceptionText : Started {};

TEST_F(ExceptionText, FillsTheTemplateFromTheData) {
  const QX_TURL url("file:///tmp/a.tif");
  IOB_ENotEmbeddedFile e(QX_TString("Invalid protocol in url %s"), QX_TAny(url.GetText()));
  EXPECT_EQ(std::string(IOB_ExceptionToText(e, false, 0).ToUTF8()),
            std::string("Invalid protocol in url ") + std::string(url.GetText().ToUTF8()));
  // A URL object as data gives its text too.
  IOB_ENotEmbeddedFile withUrl(QX_TString("in %s"), QX_TAny(static_cast<const QX_IPackable&>(url)));
  EXPECT_EQ(std::string(IOB_ExceptionToText(withUrl, false, 0).ToUTF8()),
            std::string("in ") + std::string(url.GetText().ToUTF8()));
}

TEST_F(ExceptionText, WithoutDataNamesTheClass) {
  // A message that merely repeats the class name counts as no message, so the class is named
  // alone.
  IOB_EIOBASE plain(QX_TString("IOB_EIOBASE"), QX_TAny());
  EXPECT_EQ(std::string(IOB_ExceptionToText(plain, false, 0).ToUTF8()), "Exception of class IOB_EIOBASE");
  // A real message is quoted, and its trailing newline is dropped before the closing quote.
  IOB_EIOBASE oops(QX_TString("oops\n"), QX_TAny());
  EXPECT_EQ(std::string(IOB_ExceptionToText(oops, false, 0).ToUTF8()),
            "Exception of class IOB_EIOBASE with message \"oops\"");
}

TEST_F(ExceptionText, NestedExceptionComesFirst) {
  IOB_EIOBASE inner(QX_TString("inner %s"), QX_TAny(QX_TString("a\nb")));
  QX_ECouldNotGetFileInfo outer(QX_TString("Could not get file info for %s"),
                                QX_TAny(static_cast<const QX_IPackable&>(inner)));
  // The inner text comes first, with its lines after the first indented by the 2 passed in: "a\nb"
  // becomes "a", then "  b". The outer data is used up as the nested exception, so the outer
  // template keeps its %s unfilled.
  EXPECT_EQ(std::string(IOB_ExceptionToText(outer, false, 2).ToUTF8()),
            "inner a\n  b\nException of class QX_ECouldNotGetFileInfo with message \"Could not get file info for %s\"");
  // Without nesting the inner exception is a plain argument, which is no text: the printed form.
  const std::string flat = IOB_ExceptionToText(outer, true, 0).ToUTF8();
  EXPECT_EQ(flat, std::string(IOB_PrintToString(outer).ToUTF8()));
}

TEST_F(ExceptionText, TemplateConversions) {
  EXPECT_EQ(Format("100%% done", {}), "100% done");
  // Two decimals give the four characters 2.25, and width 5 adds one blank in front.
  EXPECT_EQ(Format("%5.2f mm", {QX_TAny(2.25)}), " 2.25 mm");
  // A star takes its number from the arguments ahead of the value: 4 is the width and 7 the value.
  EXPECT_EQ(Format("%*d", {QX_TAny(QX_TInt32(4)), QX_TAny(QX_TInt32(7))}), "   7");
  // Width 6 and precision 1 come first. 2.25 is exact in binary and lies halfway, so it rounds to
  // the even digit, 2.2, and three blanks fill the width.
  EXPECT_EQ(Format("%*.*f|", {QX_TAny(QX_TInt32(6)), QX_TAny(QX_TInt32(1)), QX_TAny(2.25)}), "   2.2|");
  // A percent sign at the end of the template starts no conversion and stays as text.
  EXPECT_EQ(Format("end %", {}), "end %");
  EXPECT_EQ(Format("%u and %d", {QX_TAny(QX_TUInt32(4000000000u)), QX_TAny(QX_TInt32(-3))}), "4000000000 and -3");
  EXPECT_EQ(Format("%lu bytes %ld", {QX_TAny(QX_TUInt32(5)), QX_TAny(QX_TInt32(6))}), "5 bytes 6");
  EXPECT_EQ(Format("%x-%c", {QX_TAny(QX_TUInt32(255)), QX_TAny(QX_TInt32('A'))}), "ff-A");
  // A text argument loses its trailing newline, so the "!" follows on the same line.
  EXPECT_EQ(Format("name %s!", {QX_TAny(QX_TString("ink\n"))}), "name ink!");
  // %n and %p stop the filling: the rest stays as it is.
  EXPECT_EQ(Format("a%nb %d", {QX_TAny(QX_TInt32(1))}), "a%nb %d");
  // A conversion without an argument fails on the array bounds, and a number given to %s raises as
  // well, since it is not turned into text.
  EXPECT_THROW(Format("%d items", {}), QX_EOutOfBoundsOfArray);
  EXPECT_THROW(Format("%s", {QX_TAny(QX_TInt32(1))}), QX_EException);
  // The exception text falls back to the printed form instead of raising.
  IOB_EIOBASE missing(QX_TString("%d items"), QX_TAny(Args({})));
  EXPECT_EQ(std::string(IOB_ExceptionToText(missing, false, 0).ToUTF8()),
            std::string(IOB_PrintToString(missing).ToUTF8()));
}

TEST(TextHelpers, IndentAndStrip) {
  // The first line is left alone; the indent goes in after each newline.
  EXPECT_EQ(std::string(IOB_IndentLines(QX_TString("a\nb"), 2).ToUTF8()), "a\n  b");
  EXPECT_EQ(std::string(IOB_IndentLines(QX_TString("a\nb"), 0).ToUTF8()), "a\nb");
  // One newline at most is removed, so a text ending in two keeps one.
  EXPECT_EQ(std::string(IOB_StripTrailingNewline(QX_TString("x\n\n")).ToUTF8()), "x\n");
  EXPECT_EQ(std::string(IOB_StripTrailingNewline(QX_TString("x")).ToUTF8()), "x");
}

TEST(Vocabulary, NamesAndDefaults) {
  // Rows with codes outside a vocabulary, such as 9, -1 or 8, fix the default text, which differs
  // from function to function. An ink type of 0 has the empty text as its name.
  const struct {
    QX_TString (*name)(QX_TInt32);
    QX_TInt32 value;
    const char* text;
  } cases[] = {
      {&IOB_FillLevelName, 5, "ExtendedInfo"},
      {&IOB_FillLevelName, 9, "UnknownFillLevel"},
      {&IOB_ImageTypeName, 5, "Production"},
      {&IOB_ImageTypeName, -1, "UndefinedImageType"},
      {&IOB_ImageSubtypeName, 5, "FP"},
      {&IOB_ImageSubtypeName, 6, "UndefinedImageSubtype"},
      {&IOB_UnitsName, 4, "Mil"},
      {&IOB_UnitsName, 5, "UnknownUnits"},
      {&IOB_ChannelEncodingName, 17, "YCbCrK"},
      {&IOB_ChannelEncodingName, 0, "UnknownChannelEncoding"},
      {&IOB_ColorModelName, 12, "Labcolor"},
      {&IOB_AlphaTypeName, IOB_cAlphaUnknown, "AlphaUnknown"},
      {&IOB_AlphaTypeName, IOB_cAlphaPremultiplied, "AlphaPremultiplied"},
      {&IOB_AlphaTypeName, 5, "UndefinedAlphaPlane"},
      {&IOB_RotationName, 7, "MirRot270"},
      {&IOB_RotationName, 8, "UnknownRotation"},
      {&IOB_InkTypeName, 0, ""},
      {&IOB_InkTypeName, 3, "designer"},
      {&IOB_InkColorName, 7, "blue"},
      {&IOB_InkColorName, 8, "undefinedink"},
      {&IOB_KnotTypeName, 6, "KnotNormCurveTo"},
      {&IOB_KnotTypeName, 0, "KnotNop"},
      {&IOB_AcquireLevelName, 2, "limited"},
      {&IOB_AcquireLevelName, 0, "invalid"},
  };
  for (const auto& c : cases) EXPECT_EQ(std::string(c.name(c.value).ToUTF8()), std::string(c.text)) << c.value;
}

TEST(Vocabulary, ReverseLookups) {
  // The rows fix which lookups ignore case: "YCBCRK" finds 17 and "DISPLAY" finds 2, while
  // "knotclose" and "Full" give 0 because knot types and acquire levels must match exactly. A
  // lookup need not invert the name function: 5 is named "ExtendedInfo", but that name gives 0.
  const struct {
    QX_TInt32 (*lookup)(const QX_TString&);
    const char* name;
    QX_TInt32 value;
  } cases[] = {
      {&IOB_FillLevelFromName, "ExtendedInfo", 0},
      {&IOB_FillLevelFromName, "FULLINFO", 6},
      {&IOB_ImageTypeFromName, "Preview", 1},
      {&IOB_RotationFromName, "MirRot90", 5},
      {&IOB_ChannelEncodingFromName, "YCBCRK", 17},
      {&IOB_ChannelEncodingFromName, "nonsense", 0},
      {&IOB_ChannelEncodingFromName, "indexedrgb", 3},
      {&IOB_ChannelEncodingFromName, "IndexedCmyk", 4},
      {&IOB_ChannelEncodingFromName, "namedindexed", 5},
      {&IOB_ChannelEncodingFromName, "NAMEDINTENSITY", 8},
      {&IOB_ChannelEncodingFromName, "multitone", 9},
      {&IOB_ChannelEncodingFromName, "Indexed Rgb", 0},
      {&IOB_AlphaTypeFromName, "AlphaUnknown", 4},
      {&IOB_AlphaTypeFromName, "AlphaPremultiplied", 2},
      {&IOB_AlphaTypeFromName, "AlphaNone", 0},
      {&IOB_UnitsFromName, "pixel", 0},
      {&IOB_UnitsFromName, "inch", 3},
      {&IOB_UnitsFromName, "mil", 4},
      {&IOB_InkTypeFromName, "DISPLAY", 2},
      {&IOB_InkColorFromName, "Yellow", 3},
      {&IOB_KnotTypeFromName, "KnotClose", 2},
      {&IOB_KnotTypeFromName, "knotclose", 0},
      {&IOB_AcquireLevelFromName, "full", 3},
      {&IOB_AcquireLevelFromName, "Full", 0},
      {&IOB_ColorSpaceFromName, "YCbCr", 0},
      {&IOB_ColorSpaceFromName, "hsv", 14},
  };
  for (const auto& c : cases) EXPECT_EQ(c.lookup(QX_TString(c.name)), c.value) << c.name;
  // Every encoding's name, in any case, leads back to the encoding.
  for (QX_TInt32 e = 1; e <= 17; ++e) {
    EXPECT_EQ(IOB_ChannelEncodingFromName(IOB_ChannelEncodingName(e)), e) << e;
    EXPECT_EQ(IOB_ChannelEncodingFromName(IOB_ChannelEncodingName(e).ToUpper()), e) << e;
  }
  EXPECT_TRUE(IOB_IsIndexedEncoding(5));
  EXPECT_FALSE(IOB_IsIndexedEncoding(10));
  // The indexed encodings 3, 4 and 5 turn into 10, 11 and 16, and the other codes tried here come
  // back unchanged. The two functions have to agree on every pair.
  for (const auto& [from, to] :
       std::vector<std::pair<QX_TInt32, QX_TInt32>>{{3, 10}, {4, 11}, {5, 16}, {10, 10}, {1, 1}, {0, 0}}) {
    EXPECT_EQ(IOB_TrueColorEncoding(from), to) << from;
    EXPECT_EQ(IOB_DeindexedEncoding(from), to) << from;
  }
  EXPECT_EQ(std::string(IOB_UnitName(3).ToUTF8()), "Inch");
  EXPECT_EQ(std::string(IOB_UnitName(9).ToUTF8()), "UnknownUnits");
  EXPECT_EQ(IOB_PaletteEncoding(3), 10);
  EXPECT_EQ(IOB_PaletteEncoding(5), 16);
  EXPECT_EQ(IOB_PaletteEncoding(7), 7);
}

TEST_F(ExceptionText, ProcessInkNamesInSixLanguages) {
  // The word "Process" in front is optional. Alone it gives 1, but followed by a colour that is no
  // process ink it gives 0, as "Process Orange" shows.
  const struct {
    const char* name;
    QX_TInt32 colour;
  } cases[] = {{"Process Cyan", 1}, {"PROCESS GEEL", 3}, {"Schwarz", 4}, {"PROCESS", 1},       {"Process Orange", 0},
               {"nero", 4},         {"Amarillo", 3},     {"magenta", 2}, {"Pantone 485 C", 0}, {"", 0}};
  for (const auto& c : cases) EXPECT_EQ(IOB_InkColorFromInkName(QX_TString(c.name)), c.colour) << c.name;
}

// The printed form of an object, under the name the log lines use: an exception's class and
// message as its printed form gives them.
TEST_F(ExceptionText, PrintedFormOfAnObject) {
  IOB_EIOBASE e(QX_TString("disk full"), QX_TAny());
  const std::string text = IOB_ExceptionText(e).ToUTF8();
  EXPECT_EQ(text, std::string(IOB_PrintToString(e).ToUTF8()));
  EXPECT_NE(text.find("IOB_EIOBASE"), std::string::npos) << text;
  EXPECT_NE(text.find("disk full"), std::string::npos) << text;
}

// The standard inks of ink names: process inks in every known language (with or without the
// word "Process"), display inks in English and German, nothing for the bare word or a spot.
TEST_F(ExceptionText, StandardInksOfInkNames) {
  // Unlike IOB_InkColorFromInkName, the bare word "Process" gives 0 here. The display inks 5 to 7
  // match without that word, so "Process Red" gives 0, and the whole name has to match, so "Redd"
  // does too.
  const struct {
    const char* name;
    QX_TInt32 ink;
  } cases[] = {{"Cyan", 1},   {"magenta", 2},       {"YELLOW", 3}, {"black", 4},       {"Process Cyan", 1},
               {"Zwart", 4},  {"PROCESS GEEL", 3},  {"nero", 4},   {"Red", 5},         {"green", 6},
               {"BLUE", 7},   {"Rot", 5},           {"gruen", 6},  {"Blau", 7},        {"Process", 0},
               {"Orange", 0}, {"Pantone 485 C", 0}, {"", 0},       {"Process Red", 0}, {"Redd", 0}};
  for (const auto& c : cases) EXPECT_EQ(IOB_StandardInkOf(QX_TString(c.name)), c.ink) << c.name;
  // The ink-type words and the de-indexed encodings under their other names.
  for (const auto& [word, code] : std::vector<std::pair<const char*, QX_TInt32>>{
           {"process", 1}, {"Display", 2}, {"DESIGNER", 3}, {"spot", 0}, {"", 0}})
    EXPECT_EQ(IOB_InkTypeCode(QX_TString(word)), code) << word;
  for (const auto& [from, to] :
       std::vector<std::pair<QX_TInt32, QX_TInt32>>{{3, 10}, {4, 11}, {5, 16}, {11, 11}, {17, 17}, {0, 0}})
    EXPECT_EQ(IOB_NormalizeChannelEncoding(from), to) << from;
}

TEST(Vocabulary, LengthConversion) {
  // The arguments are the value, the unit it is in, the unit wanted and the resolution. One inch,
  // unit 3, is 25.4 millimetres, unit 1.
  EXPECT_DOUBLE_EQ(IOB_ConvertLength(1, 3, 1, 0), 25.4);
  // 300 pixels at a resolution of 300 make one inch. Between two real lengths the resolution does
  // not matter, and the other calls pass 0.
  EXPECT_DOUBLE_EQ(IOB_ConvertLength(300, 0, 3, 300), 1.0);
  EXPECT_DOUBLE_EQ(IOB_ConvertLength(254, 1, 3, 0), 10.0);
  // Equal units return the value as it is, so even a NaN resolution does not spread into the
  // result.
  EXPECT_DOUBLE_EQ(IOB_ConvertLength(10, 1, 1, std::nan("")), 10.0);
  EXPECT_DOUBLE_EQ(IOB_ConvertLength(1, 3, 4, 0), 1000.0);
  // The kernel's name of the same conversion.
  EXPECT_DOUBLE_EQ(IOB_ConvertUnits(2.54, 2, 1, 0), 25.4);
}

struct EmbedURL : Started {};

TEST_F(EmbedURL, BuildsAndNestsRegions) {
  const QX_TURL file("file:///data/page.eps");
  // After the file come the length and then the low and high words of the position. They are
  // stored as decimal texts with an "l" behind the digits.
  const QX_TURL embed = IOB_MakeEmbedURL(file, 1000, 4096, 0);
  EXPECT_EQ(std::string(embed.GetScheme().ToUTF8()), std::string("embed"));
  EXPECT_EQ(std::string(embed.GetParameter(QX_TString("embed.position_low")).ToUTF8()), std::string("4096l"));
  EXPECT_EQ(std::string(embed.GetParameter(QX_TString("embed.position_high")).ToUTF8()), std::string("0l"));
  EXPECT_EQ(std::string(embed.GetParameter(QX_TString("embed.length")).ToUTF8()), std::string("1000l"));
  QX_TString ignored;
  // No real size was passed, so the parameter is absent rather than zero.
  EXPECT_FALSE(embed.FindParameter(QX_TString("embed.realsize_v"), ignored));

  // The position of an inner region counts from the start of the outer one, and the new URL holds
  // the sum, 4096 + 50 = 4146. It therefore still refers to the whole file.
  const QX_TURL inner = IOB_MakeEmbedURL(embed, 100, 50, 0);
  EXPECT_EQ(std::string(inner.GetParameter(QX_TString("embed.position_low")).ToUTF8()), std::string("4146l"));
  EXPECT_EQ(std::string(inner.GetParameter(QX_TString("embed.length")).ToUTF8()), std::string("100l"));
  // 50 + 1000 = 1050 goes beyond the outer length of 1000. A length of 0, as in the next call,
  // takes over the outer length instead.
  EXPECT_THROW(IOB_MakeEmbedURL(embed, 1000, 50, 0), IOB_EEmbedRegionTooLarge);
  EXPECT_EQ(std::string(IOB_MakeEmbedURL(embed, 0, 50, 0).GetParameter(QX_TString("embed.length")).ToUTF8()),
            std::string("1000l"));

  const QX_TURL sized = IOB_MakeEmbedURL(file, 10, 0, 0, 2.5, 0);
  EXPECT_EQ(std::string(sized.GetParameter(QX_TString("embed.realsize_v")).ToUTF8()), std::string("2.500000"));

  // The caller owns the tag. Its pairs are the low and high words of position and size, which is
  // enough to rebuild an equal URL below.
  std::unique_ptr<IOB_TTag> tag(IOB_EmbeddedRegionOfURL(embed));
  EXPECT_TRUE(tag->IsEqual(IOB_TTag(4096, 0, 1000, 0)));
  EXPECT_THROW(IOB_EmbeddedRegionOfURL(file), IOB_ENotEmbeddedFile);
  EXPECT_TRUE(IOB_MakeEmbedURLFromTag(file, *tag) == embed);
  EXPECT_TRUE(IOB_MakeTaggedURL(file, *tag) == embed);

  // Going back to a file URL must also remove the embed parameters, or the comparison with the
  // plain URL would fail.
  const QX_TURL back = IOB_MakeFileURL(embed);
  EXPECT_TRUE(back == file) << back.GetText().ToUTF8();

  QX_TURL noLength("embed:///data/page.eps?embed.position_low=1l&embed.position_high=0l");
  // The call returns an object the caller owns; the delete frees it if the expected exception does
  // not come.
  EXPECT_THROW(delete IOB_EmbeddedRegionOfURL(noLength), QX_EURLParameterNotSet);
}

TEST_F(EmbedURL, FileInformation) {
  iobtest::TempDir dir;
  iobtest::WriteFile(dir.File("c.bin"), std::string(1100, 'x'));
  const QX_TURL file = iobtest::FileURL(dir.File("c.bin"));
  EXPECT_DOUBLE_EQ(IOB_GetFileInfo(file).GetSize(), 1100.0);
  // Length 0 means up to the end of the file: 1100 - 100 = 1000. A given length, 30 in the next
  // case, is the size itself.
  EXPECT_DOUBLE_EQ(IOB_GetFileInfo(IOB_MakeEmbedURL(file, 0, 100, 0)).GetSize(), 1000.0);
  EXPECT_DOUBLE_EQ(IOB_GetFileInfo(IOB_MakeEmbedURL(file, 30, 100, 0)).GetSize(), 30.0);
  // A high word of 1 puts the start far beyond the 1100 bytes.
  EXPECT_DOUBLE_EQ(IOB_GetFileInfo(IOB_MakeEmbedURL(file, 0, 100, 1)).GetSize(), 0.0);
  // A region starting past the end leaves nothing, never a negative size.
  EXPECT_DOUBLE_EQ(IOB_GetFileInfo(IOB_MakeEmbedURL(file, 0, 5000, 0)).GetSize(), 0.0);
  EXPECT_THROW(IOB_GetFileInfo(QX_TURL("http://example.org/a.tif")), IOB_EUnsupportedProtocol);
  // Caught by hand instead of with EXPECT_THROW, so that the message can be checked: it is the
  // unfilled template.
  try {
    IOB_GetFileInfo(iobtest::FileURL(dir.File("missing.bin")));
    FAIL();
  } catch (const QX_ECouldNotGetFileInfo& e) {
    EXPECT_EQ(std::string(e.GetMessage().ToUTF8()), std::string("Could not get file info for %s"));
  }
  QX_TString password;
  EXPECT_FALSE(IOB_GetURLPassword(file, password));
  EXPECT_TRUE(IOB_GetURLPassword(QX_TURL("file:///a.pdf?password=s3cret"), password));
  EXPECT_EQ(std::string(password.ToUTF8()), std::string("s3cret"));
}
