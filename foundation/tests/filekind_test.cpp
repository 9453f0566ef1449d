/*
 * Checks the shared table of file kinds through lookups by extension, codes, number and
 * description, then through a rebuild of the table. An unknown extension enters a new kind with
 * number 0, while an unknown number gives null. Lookups can therefore make the table grow, so an
 * exact count is expected only straight after Terminate and Initialize.
 */
#include "foundation/GFileKind.h"
#include "foundation/GLanguage.h"

#include <gtest/gtest.h>

TEST(FileKind, LookupsByExtensionAndCodes)
{
    for (const char* e : {"PDF", "Pdf", "pdf"})
        EXPECT_EQ(GFileKindTable::FindByExtension(GString(e))->GetKindNumber(), 1) << e;
    GFileKind* xml = GFileKindTable::FindByExtension(GString("xml"));
    EXPECT_EQ(xml->GetKindNumber(), 26);
    EXPECT_EQ(xml->GetDescription().ToUTF8(), "XML File");
    // Taken before the first miss: "zzq" adds one kind and "ZZQ" then finds that same object, so
    // two misses raise the count by 1.
    int32_t before = GFileKindTable::GetCount();
    GFileKind* unknown = GFileKindTable::FindByExtension(GString("zzq"));
    EXPECT_EQ(unknown->GetKindNumber(), 0);
    EXPECT_EQ(unknown->GetType(), GBuffer("????"));
    EXPECT_EQ(GFileKindTable::FindByExtension(GString("ZZQ")), unknown);
    EXPECT_EQ(GFileKindTable::GetCount(), before + 1);

    EXPECT_EQ(GFileKindTable::FindByCodes(GFourCharCode(GBuffer("????")), GFourCharCode(GBuffer("TEXT")), GString())
                  ->GetKindNumber(),
              4);
    EXPECT_EQ(GFileKindTable::FindByCodes(GFourCharCode(GBuffer("KCMM")), GFourCharCode(GBuffer("prof")), GString())
                  ->GetKindNumber(),
              8);
    // The codes as plain numbers, with the first character in the highest byte: 0x43 is 'C' and
    // the last byte, 0x4F, is 'O'.
    EXPECT_EQ(GFileKindTable::FindByCodes(0x4341524Fu, 0x50444620u, GString())->GetKindNumber(), 1);  // CARO, "PDF "
    GFileKind* made =
        GFileKindTable::FindByCodes(GFourCharCode(GBuffer("Qq01")), GFourCharCode(GBuffer("Zz02")), GString("qq"));
    EXPECT_EQ(made->GetKindNumber(), 0);
    EXPECT_EQ(made->GetCreatorCode(), GFourCharCode(GBuffer("Qq01")));
    EXPECT_EQ(GFileKindTable::GetDefault()->GetKindNumber(), 1);
    EXPECT_EQ(GFileKindTable::FindByKindNumber(43)->GetExtension().ToUTF8(), "lclbin");
    EXPECT_EQ(GFileKindTable::FindByDescription(GString("Adobe Swatch Exchange"))->GetKindNumber(), 39);
    EXPECT_EQ(GFileKindTable::FindByKindNumber(11), nullptr);
}

// Initialize enters the descriptions and the 23 names of the file formats (7200 to 7222)
// itself: a table emptied and filled again has them back when they were gone.
TEST(FileKind, InitializeEntersDescriptionsAndFormatNames)
{
    GLanguageTable* en = GGetLanguageTable(GString("enUS"));
    ASSERT_NE(en, nullptr);
    // One description, both ends of the name range and one name inside it. Remove must succeed for
    // each, or the texts found later would not prove that Initialize entered them.
    for (int32_t id : {7000, 7200, 7203, 7222})
        ASSERT_TRUE(en->GetTable().Remove(uint32_t(id)));
    GFileKindTable::Terminate();
    GFileKindTable::Initialize();
    EXPECT_EQ(GLookupStringRef(GString("enUS"), 7000).ToUTF8(), "PDF Files");
    EXPECT_EQ(GLookupStringRef(GString("enUS"), 7200).ToUTF8(), "Undefined");
    EXPECT_EQ(GLookupStringRef(GString("enUS"), 7203).ToUTF8(), "Portable Document Format (PDF)");
    EXPECT_EQ(GLookupStringRef(GString("enUS"), 7222).ToUTF8(), "FontMetrics");
    EXPECT_EQ(GFileKindTable::GetCount(), 42);
    EXPECT_EQ(GFileKindTable::FindByExtension(GString("pdf"))->GetDescription().ToUTF8(), "PDF Files");
}
