// Composite and Unicode encoding set-up through a files manager over the
// poppler CMaps.
#include "fontdb/GFParsedStreamManager.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {
const std::string kCMaps = "/usr/share/poppler/cMap";
const std::string kIpa = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

GPathName P(const std::string& s)
{
    GPathName p;
    p.SetFileSystemPath(s);
    return p;
}

std::shared_ptr<GFParsedStreamManagerFiles> Manager()
{
    // The folder is emptied first because copy_file without an overwrite option throws when the
    // target exists, as it would on a second run. Only the CMaps copied here can then be found.
    std::string d = std::string(QX_TEST_TMP_DIR) + "/encsetup";
    fs::remove_all(d);
    fs::create_directories(d);
    for (const std::string& f : {kCMaps + "/Identity-H", kCMaps + "/Adobe-Japan1/UniJIS-UTF16-V",
                              kCMaps + "/Adobe-Japan1/UniJIS-UTF16-H"})
        fs::copy_file(f, d + "/" + fs::path(f).filename().string());
    auto m = std::make_unique<GFFileManager>();
    m->AddFolder(P(d));
    return std::make_shared<GFParsedStreamManagerFiles>(std::move(m));
}
}  // namespace

TEST(GFEncodingSetup, OrderingCMapsAndComposite)
{
    // This check has to come before Manager(), whose copy_file throws if Identity-H is missing.
    if (!fs::exists(kCMaps + "/Identity-H") || !fs::exists(kIpa))
        GTEST_SKIP();
    auto m = Manager();
    EXPECT_EQ(GFParsedStreamManager::GetDefaultCMapCandidates().front(), "Identity");
    GFCMapUnicode u;
    GFCMapCID cid;
    // With writing mode 1 the V CMap must be picked, although its H counterpart lies in the same
    // folder.
    m->GetOrderingCMaps("Adobe", "Japan1", 6, 1, u, cid);
    ASSERT_FALSE(cid.IsEmpty());
    std::string name;
    cid.GetName(name);
    EXPECT_EQ(name, "UniJIS-UTF16-V");
    EXPECT_TRUE(u.IsEmpty());  // no Adobe-Japan1-UCS2 in the folder
    GFCMapCID none;
    // "Adobed" begins with "Adobe", so a match on the prefix alone would wrongly find a CMap. The
    // fresh object shows that nothing was filled in.
    m->GetOrderingCMaps("Adobed", "Japan1", 6, 1, u, none);
    EXPECT_TRUE(none.IsEmpty());

    auto* e = new GFEncodingComposite;
    e->AddRef();
    GFFont font(P(kIpa));
    // The same encoding is set up again below, so a failed set-up must not leave it half changed.
    EXPECT_THROW(m->SetupCompositeEncoding(font, true, "No-Such-CMap-H", *e), GFException);
    EXPECT_TRUE(e->HasFallbackCMap());  // untouched
    m->SetupCompositeEncoding(font, true, "Identity-H", *e);
    EXPECT_EQ(e->GetRegistry(), "Adobe");
    EXPECT_EQ(e->GetOrdering(), "Identity");
    ASSERT_NE(e->GetCIDToGIDMap(), nullptr);
    EXPECT_TRUE(e->GetCIDToGIDMap()->IsIdentity());
    EXPECT_TRUE(e->HasToUnicodeCMap());
    GBuffer text;
    int32_t gid = -1;
    // Identity-H turns a two-byte code into the CID of equal value, and the identity map turns
    // that into the same glyph index. The glyph index of U+3042 therefore serves as the character
    // code, and the ToUnicode CMap must lead back to 0x3042.
    ASSERT_TRUE(font.GetGlyphIndexByUnicode(GSmallByteString::FromUInt16(0x3042), 0, gid));
    EXPECT_TRUE(e->CodeToUnicodeText(GSmallByteString::FromUInt16(gid), text));
    ASSERT_EQ(text.GetUnitCount(), 1);
    EXPECT_EQ(text.GetUnit(0), 0x3042);
    GRefCount::Release(e);

    auto* ue = new GFEncodingUnicode(0);
    ue->AddRef();
    // The encoding was built with 0, so the writing mode of 1 read next comes from this call.
    m->SetupUnicodeEncoding(font, 1, *ue);
    EXPECT_EQ(ue->GetWritingMode(), 1);
    EXPECT_FALSE(ue->HasCIDCMap());  // not a CID-keyed font
    EXPECT_TRUE(ue->HasFont());
    GRefCount::Release(ue);
}
