// The services the font library takes from the foundation library: glyph names
// to Unicode, decoding checks, encoding by guessing, the white-space set.
#include "foundation/GEncoding.h"
#include "foundation/GString.h"
#include "foundation/GWhiteSpaceSet.h"

#include <gtest/gtest.h>

TEST(GFontSupport, GlyphNamesCanDecodeAndEncodeGuessing)
{
    GSmallByteString u;
    GEncoding::GlyphNameToUnicode(GBuffer("Adieresis"), u);
    EXPECT_EQ(u.ToUInt(), 0x00C4u);
    GEncoding::GlyphNameToUnicode(GBuffer("no.such.glyph"), u);
    EXPECT_TRUE(u.IsEmpty());

    EXPECT_TRUE(GEncoding::CanDecode(GBuffer("plain"), GASCIIEncoding::GetInstance()));
    EXPECT_FALSE(GEncoding::CanDecode(GBuffer("\xff\xfe", 2), GUTF8Encoding::GetInstance()));
    EXPECT_FALSE(GEncoding::CanDecode(GBuffer("x"), nullptr));

    GBuffer bytes;
    GString ascii("Helvetica", GASCIIEncoding::GetInstance());
    ASSERT_TRUE(GString::EncodeGuessing(ascii, bytes, nullptr));
    EXPECT_EQ(bytes, GBuffer("Helvetica"));
    GBuffer euro;
    euro.AppendUnit(0x20AC);
    GString e(euro, GUnicodeEncoding::GetInstance());
    GDynamicArray<GEncoding*> only;
    only.Append(GASCIIEncoding::GetInstance());
    EXPECT_FALSE(GString::EncodeGuessing(e, bytes, &only));
    EXPECT_TRUE(bytes.IsEmpty());
    only.Append(GWinAnsiEncoding::GetInstance());
    ASSERT_TRUE(GString::EncodeGuessing(e, bytes, &only));
    EXPECT_EQ(bytes, GBuffer("\x80", 1));

    for (unsigned char c : {0x09, 0x08, 0x0B, 0x0D, 0x0A, 0x00, 0x20})
        EXPECT_TRUE(GWhiteSpaceSet::Contains(c));
    EXPECT_FALSE(GWhiteSpaceSet::Contains('0'));
}
