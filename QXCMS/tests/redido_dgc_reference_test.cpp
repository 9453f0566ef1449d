// Reference curves of the dot-gain compensation curve: how a reference is named, loaded,
// refused and switched off, and what the curve files keep of it.
#include "ccurve_dgc.h"
#include "ccurve_resource.h"
#include "redido_test_util.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

using namespace CCurve;

namespace {

// Supplies a curve with a fixed press gain and a way to store such a curve as a file in the
// reference folder. The helpers return void because they use ASSERT; a failed ASSERT leaves the
// helper but does not by itself stop the test that called it.
class DgcReferenceTest : public qxtest::CurveLibTest {
protected:
    static void Press(DGC_TDGC &c)
    {
        const double nominal[] = {25.0, 50.0, 75.0};
        const double measured[] = {33.0, 62.0, 84.0};
        ASSERT_EQ(c.AddMeasuredValues(3, nominal, measured, false), 0);
    }
    // Writes the curve into the reference folder under the file name.
    void SaveReference(DGC_TDGC &c, DGC_TDGC::FileForm form, const char *file)
    {
        // The form decides which bytes are written, while the file name is used as given, so a
        // caller keeps the two in step, such as the binary form with press.dgc.
        c.SetForm(form);
        char *bytes = nullptr;
        // GetBytestream allocates the buffer and leaves it to the caller, who releases it with
        // free and not with delete.
        const int32_t n = c.GetBytestream(&bytes);
        ASSERT_GT(n, 0);
        ASSERT_EQ(lib_->WriteResourceBytes(file, kKindReference, bytes, static_cast<size_t>(n)), 0);
        std::free(bytes);
    }
    // The reference holds the same measured values as the curves under test, so compensating
    // against it should change next to nothing.
    void SavePressReference()
    {
        DGC_TDGC ref(lib_);
        Press(ref);
        SaveReference(ref, DGC_TDGC::kBinaryForm, "press.dgc");
    }
};

TEST_F(DgcReferenceTest, TheNameIsTheFileWithoutItsExtension)
{
    SavePressReference();
    DGC_TDGC c(lib_);
    Press(c);
    ClearMessages();
    ASSERT_EQ(c.SetReference(1, "press", lib_), 0) << LastMessage();
    ASSERT_NE(c.GetReference(), nullptr);
    EXPECT_EQ(c.ReferenceName(), "press");
    EXPECT_EQ(c.modified, 1);
    // Same press as the reference: compensation leaves the tone where it is.
    EXPECT_NEAR(c.GetCompensationValue(50.0, nullptr), 50.0, 0.5);
    std::vector<std::string> files;
    c.ListFiles(files);
    EXPECT_EQ(files, std::vector<std::string>{"refdgc/press.dgc"});
    // The reference loaded by a copy is its own.
    DGC_TDGC copy(c);
    ASSERT_NE(copy.GetReference(), nullptr);
    // Two distinct objects, so that changing or destroying one curve cannot touch the reference of
    // the other.
    EXPECT_NE(copy.GetReference(), c.GetReference());
}

TEST_F(DgcReferenceTest, UseWithoutANameIsRefusedAndTheSameNameChangesNothing)
{
    SavePressReference();
    DGC_TDGC c(lib_);
    Press(c);
    EXPECT_EQ(c.SetReference(1, "", lib_), -1);
    EXPECT_EQ(c.SetReference(1, nullptr, lib_), -1);
    EXPECT_FALSE(c.UsesReference());
    ASSERT_EQ(c.SetReference(1, "press", lib_), 0);
    // The pointer is kept and the modified mark cleared, so that a second load or a needless
    // change caused by repeating the name would show.
    const DGC_TDGC *loaded = c.GetReference();
    c.modified = 0;
    ClearMessages();
    EXPECT_EQ(c.SetReference(1, "press", lib_), 0);
    EXPECT_EQ(c.modified, 0);
    EXPECT_EQ(c.GetReference(), loaded);
    EXPECT_TRUE(Messages().empty()) << LastMessage();
    // Switched off: name and reference are gone and the curve is computed without it.
    EXPECT_EQ(c.SetReference(0, "press", lib_), 0);
    EXPECT_FALSE(c.UsesReference());
    EXPECT_EQ(c.GetReference(), nullptr);
    EXPECT_EQ(c.modified, 1);
}

TEST_F(DgcReferenceTest, AReferenceThatCannotBeLoadedLeavesNoName)
{
    DGC_TDGC c(lib_);
    Press(c);
    ClearMessages();
    // The failure shows in three places: the return value, the status of the curve and the last
    // error of the library. The name is dropped here, whereas a curve read from a file keeps it.
    EXPECT_EQ(c.SetReference(1, "nothere", lib_), DGC_TDGC::kRefMissing);
    EXPECT_TRUE(SawLine("The reference with name \"nothere\" could not be loaded"));
    EXPECT_EQ(c.status, DGC_TDGC::kRefMissing);
    EXPECT_EQ(CCurve_GetLastError(lib_), DGC_TDGC::kRefMissing);
    EXPECT_EQ(c.ReferenceName(), "");
    EXPECT_FALSE(c.UsesReference());
}

TEST_F(DgcReferenceTest, AnOldFormatReferenceIsUpgraded)
{
    // A V9 record of the older editor with a straight curve, in the reference folder.
    std::string rec(512, '\0');
    // Entry i sits at byte 4 + i and holds i itself, in half-percent steps: byte 104 holds 100, so
    // 50 % maps to 50 %. Entries above 127 keep their bit pattern in the cast to char.
    for (int i = 0; i <= 200; ++i)
        rec[4 + static_cast<size_t>(i)] = static_cast<char>(i);
    rec[461] = static_cast<char>(200);
    rec[511] = 1;
    ASSERT_EQ(lib_->WriteResourceBytes("old.dgc", kKindReference, rec.data(), rec.size()), 0);
    DGC_TDGC c(lib_);
    Press(c);
    ClearMessages();
    ASSERT_EQ(c.SetReference(1, "old", lib_), 0) << LastMessage();
    ASSERT_NE(c.GetReference(), nullptr);
    // The old record is converted while loading, so the reference has the current kind, and its
    // resource must point to that same converted curve.
    EXPECT_EQ(c.GetReference()->GetKind(), kKindDGC);
    ASSERT_NE(c.GetReferenceResource(), nullptr);
    EXPECT_EQ(c.GetReferenceResource()->GetCurve(), c.GetReference());
}

TEST_F(DgcReferenceTest, AFileWhoseReferenceIsMissingKeepsTheName)
{
    SavePressReference();
    for (DGC_TDGC::FileForm form : {DGC_TDGC::kBinaryForm, DGC_TDGC::kXmlForm}) {
        DGC_TDGC c(lib_);
        Press(c);
        ASSERT_EQ(c.SetReference(1, "press", lib_), 0);
        c.SetForm(form);
        char *bytes = nullptr;
        const int32_t n = c.GetBytestream(&bytes);
        ASSERT_GT(n, 0);
        const std::string image(bytes, static_cast<size_t>(n));
        std::free(bytes);
        {
            // Checks first that the image loads cleanly while the reference exists, so the failure
            // below can only come from the renamed file.
            DGC_TDGC back(image.data(), image.size(), lib_);
            EXPECT_EQ(back.status, 0) << form;
            EXPECT_NE(back.GetReference(), nullptr) << form;
        }
        // The file is renamed instead of deleted because the next form needs it again. The checks
        // up to the renaming back are EXPECTs, which do not leave the loop early.
        std::filesystem::rename(root_ + "/refdgc/press.dgc", root_ + "/refdgc/press.bak");
        ClearMessages();
        // Without this the error of the previous form would still be set and could pass for a new
        // one.
        lib_->ClearLastError();
        DGC_TDGC back(image.data(), image.size(), lib_);
        EXPECT_EQ(back.status, DGC_TDGC::kRefMissing) << form;
        EXPECT_EQ(CCurve_GetLastError(lib_), DGC_TDGC::kRefMissing) << form;
        EXPECT_TRUE(SawLine("The reference with name \"press\" could not be loaded")) << form;
        EXPECT_EQ(back.ReferenceName(), "press") << form;
        EXPECT_EQ(back.GetReference(), nullptr) << form;
        std::vector<std::string> files;
        back.ListFiles(files);
        // The file list still names the reference although it is absent, so whoever collects the
        // files of a curve learns which one is needed.
        EXPECT_EQ(files, std::vector<std::string>{"refdgc/press.dgc"}) << form;
        std::filesystem::rename(root_ + "/refdgc/press.bak", root_ + "/refdgc/press.dgc");
    }
}

} // namespace
