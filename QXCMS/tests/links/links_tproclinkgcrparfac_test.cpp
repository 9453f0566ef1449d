// Black-generation preset factory: presets of the read-only and writable trees loaded per group,
// copies by name, presets added, written, read back and removed.
#include "tcachefile.h"
#include "tlibrary.h"
#include "tproclinkgcrparfac.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

const double kKeep[4] = {0.9, 0.8, 0.7, 0.6};
const double kBreak[4] = {0.5, 0.4, 0.3, 0.2};
const double kEnd[3] = {0.1, 0.2, 0.3};
// Presets of the read-only tree's "qxcms_gcrparam.res".
constexpr int32_t kTreePresets = 5;

// Adds the preset file's path and a loader to the shared test tree. Tree "r" is the read-only one,
// registered with 0, and "w" the writable one, registered with 1.
struct Tree : qxtest::CmsTree {
    std::string file(const char *tree) const { return root + "/" + tree + "/gcr/qxcms_gcrparam.res"; }
    std::unique_ptr<TProcLinkGCRParFac> load() const
    {
        // Each call makes a new factory that reads the files again, so a second load shows what
        // really reached the disk. The read-only tree goes first, because a name it already holds
        // makes the writable registration fail.
        auto f = std::make_unique<TProcLinkGCRParFac>(lib(), "qxcms_gcrparam.res");
        EXPECT_EQ(f->RegisterGroup("gcr", 0), 0);
        EXPECT_EQ(f->RegisterGroup("gcr", 1), 0);
        return f;
    }
};

// Writes one topic straight into a preset file.
void write_topic(const std::string &path, const char *topic, const char *version)
{
    // Going round the factory lets a test store versions of its own choosing. A failed ASSERT
    // leaves this function but not the calling test, which would run on with an incomplete file.
    TCacheFile f(path.c_str(), false, false);
    ASSERT_EQ(f.Status(), 0);
    f.AddTopic(topic, false);
    ASSERT_EQ(f.SetItem(topic, "version", version, false, false), 0);
    ASSERT_EQ(f.SetItem(topic, "gcr_max_k", "0.100", false, false), 0);
    // The topic must be in the file before a factory registers the group, since presets are read
    // at registration.
    ASSERT_EQ(f.Flush(), 0);
}

} // namespace

TEST(LinksGCRParFac, AddedPresetIsWrittenAndReadBack)
{
    Tree t;
    ASSERT_TRUE(t.lib());
    auto f = t.load();
    EXPECT_TRUE(f->GroupExists("GCR"));
    // The read-only tree brings its own presets.
    const int32_t tree = f->CountPresets("gcr");
    EXPECT_EQ(tree, kTreePresets);
    // The caller owns the returned preset, separate from the one the factory stores. The slash,
    // blank and percent sign in the name check that it survives as a topic name in the file.
    std::unique_ptr<TProcLinkGCRPar> added(
        f->AddClassicPreset("gcr", "Heavy/50% K", 1.5, 0.4, 0.02, 200, kKeep, kBreak, kEnd, true, false));
    ASSERT_TRUE(added);
    EXPECT_TRUE(f->HasPreset("gcr", 1, "heavy/50% k"));
    // Without this flush the second factory would not find the new preset.
    EXPECT_EQ(f->FlushAll(), 0);

    auto g = t.load();
    ASSERT_EQ(g->CountPresets("gcr"), tree + 1);
    std::unique_ptr<TProcLinkGCRPar> back(g->GetPreset("gcr", "Heavy/50% K"));
    ASSERT_TRUE(back);
    EXPECT_STREQ(back->GetName(), "Heavy/50% K");
    // Classic equality is exact, so the numbers must come through the file's text without loss.
    EXPECT_TRUE(back->Equals(added.get()));
    EXPECT_TRUE(back->UsesSmoothBlack());
    ASSERT_EQ(g->ListPresetNames("gcr").size(), size_t(tree) + 1);
    EXPECT_EQ(g->ListPresetNames("nogroup").size(), 0u);
}

TEST(LinksGCRParFac, GetPresetGivesACopy)
{
    Tree t;
    auto f = t.load();
    // Passing true leaves out single-colour-black presets, so adding one below must not change
    // this count.
    const size_t tree = f->ListPresetNames("gcr", true).size();
    // The returned copy is freed at once; the factory keeps its own.
    delete f->AddClassicPreset("gcr", "Medium", 1, 0.5, 0.05, 100, kKeep, kBreak, kEnd, false, true);
    TProcLinkGCRPar *copy = f->GetPreset("gcr", "MEDIUM");
    ASSERT_TRUE(copy);
    // Freeing the copy must leave the stored preset alone, which the second fetch proves by
    // reading 0.05 again.
    delete copy;
    std::unique_ptr<TProcLinkGCRPar> again(f->GetPreset("gcr", "Medium"));
    ASSERT_TRUE(again);
    EXPECT_DOUBLE_EQ(again->GetMaxK(), 0.05);
    EXPECT_EQ(f->GetPreset("gcr", "Unknown"), nullptr);
    EXPECT_EQ(f->ListPresetNames("gcr", true).size(), tree); // single-colour black left out
    const std::vector<std::string> plain = f->ListPresetNamesWithoutSingleColourBlack("gcr");
    EXPECT_EQ(plain.size(), tree);
    EXPECT_EQ(std::count(plain.begin(), plain.end(), "Medium"), 0);
    EXPECT_TRUE(f->ListPresetNamesWithoutSingleColourBlack("nogroup").empty());
}

TEST(LinksGCRParFac, RefusalsKeepTheStoresIntact)
{
    Tree t;
    auto f = t.load();
    const int32_t tree = f->CountPresets("gcr");
    delete f->AddClassicPreset("gcr", "Light", 1, 0.5, 0.05, 100, kKeep, kBreak, kEnd, false, false);
    // The same name in any letter case, a group without registration, no preset, no name.
    EXPECT_EQ(f->AddClassicPreset("gcr", "LIGHT", 1, 0.5, 0.05, 100, kKeep, kBreak, kEnd, false, false), nullptr);
    // The test keeps no pointer to the preset, so the call is relied on to take it over even when
    // it refuses it with -1.
    EXPECT_EQ(
        f->AddPreset(new TProcLinkGCRParClassic("other", "X", 1, 0.5, 0.05, 100, kKeep, kBreak, kEnd, false, false)),
        -1);
    EXPECT_EQ(f->AddPreset(nullptr), -1);
    EXPECT_EQ(f->AddPreset(new TProcLinkGCRParClassic), -1);
    EXPECT_EQ(f->CopyPresetToGroup("", nullptr), 1);
    EXPECT_EQ(f->CountPresets("gcr"), tree + 1);
    EXPECT_EQ(f->RegisterGroup("gcr", 1), 1); // registered already
    EXPECT_EQ(f->RemovePreset("gcr", "Unknown"), 1);
    EXPECT_EQ(f->RemovePreset("gcr", "light"), 0);
    EXPECT_EQ(f->CountPresets("gcr"), tree);
    EXPECT_EQ(f->FlushGroup("gcr"), 0);
    // A fresh factory confirms that the removal reached the file and not just memory.
    EXPECT_EQ(t.load()->CountPresets("gcr"), tree);
}

TEST(LinksGCRParFac, LaterVersionsAreNotLoaded)
{
    Tree t;
    // Version 2.000 is still read and 2.500 is skipped. Skipping is no failure: load() expects 0
    // from the registration all the same.
    write_topic(t.file("w"), "Future", "2.500");
    write_topic(t.file("w"), "Current", "2.000");
    auto f = t.load();
    EXPECT_FALSE(f->HasPresetAnywhere("gcr", "Future"));
    ASSERT_TRUE(f->HasPreset("gcr", 1, "Current"));
    std::unique_ptr<TProcLinkGCRPar> p(f->GetPreset("gcr", "Current"));
    ASSERT_TRUE(p);
    // The topic states no kind, so it is read as a classic preset, even though 2.0 is the version
    // ink-saving presets report.
    EXPECT_EQ(p->GetKind(), 0);
    EXPECT_DOUBLE_EQ(p->GetMaxK(), 0.1);
}

TEST(LinksGCRParFac, NameOfTheReadOnlyTreeStopsTheWritableLoading)
{
    Tree t;
    write_topic(t.file("r"), "Shared", "1.000");
    write_topic(t.file("w"), "Shared", "1.000");
    // The factory is built by hand here because load() expects both registrations to succeed,
    // while the second one must answer 1.
    TProcLinkGCRParFac f(t.lib(), "qxcms_gcrparam.res");
    EXPECT_EQ(f.RegisterGroup("gcr", 0), 0);
    EXPECT_EQ(f.RegisterGroup("gcr", 1), 1);
    EXPECT_TRUE(f.HasPreset("gcr", 0, "Shared"));
    EXPECT_FALSE(f.HasPreset("gcr", 1, "Shared"));
    // Read-only presets stay.
    EXPECT_EQ(f.RemovePreset("gcr", "Shared"), 1);
    EXPECT_TRUE(f.HasPreset("gcr", 0, "Shared"));
}

TEST(LinksGCRParFac, WithoutLibraryNothingRegisters)
{
    TProcLinkGCRParFac f(nullptr, "qxcms_gcrparam.res");
    // Without a library, registration fails with 1 and leaves no group and no pending change
    // behind.
    EXPECT_EQ(f.RegisterGroup("gcr", 0), 1);
    EXPECT_FALSE(f.GroupExists("gcr"));
    EXPECT_EQ(f.Changed(), 0);
}

// The root's names for registering a folder of presets and asking for a change.
TEST(LinksGCRParFac, LoadPresetsAndNeedsSync)
{
    Tree t;
    ASSERT_TRUE(t.lib());
    TProcLinkGCRParFac f(t.lib(), "qxcms_gcrparam.res");
    EXPECT_EQ(f.LoadPresets("gcr", 0), 0);
    EXPECT_EQ(f.LoadPresets("gcr", 1), 0);
    // The count is that of the read-only tree alone, so the writable tree starts without presets.
    EXPECT_EQ(f.CountPresets("gcr"), kTreePresets);
    // Reading presets does not count as a change; otherwise a plain load would ask for a write.
    EXPECT_FALSE(f.NeedsSync());
    TProcLinkGCRParFac none(nullptr, "qxcms_gcrparam.res");
    EXPECT_EQ(none.LoadPresets("gcr", 0), 1);
    EXPECT_FALSE(none.NeedsSync());
}
