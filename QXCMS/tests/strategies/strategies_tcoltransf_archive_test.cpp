// Strategy archives: export with and without references, analysis, import into another
// installation, and refusal of archives of another kind, damaged archives and entry names
// that would leave their folder.
#include "qxcms_test_util.h"

#include "reuse/filepacker.h"
#include "tcoltransf.h"
#include "tcoltransffac.h"
#include "tlibrary.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

std::string slurp(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Raw archive bytes, so that names the archive writer refuses can still be tried.
struct RawArchive {
    std::string bytes;
    static std::string u32(uint32_t v)
    {
        std::string s(4, '\0');
        for (int i = 0; i < 4; ++i)
            s[size_t(i)] = char((v >> (8 * i)) & 0xff);
        return s;
    }
    explicit RawArchive(const std::string &description)
    {
        bytes = "FilePack" + u32(1) + u32(uint32_t(description.size())) + description;
    }
    RawArchive &Entry(const std::string &name, const std::string &data)
    {
        bytes += name + std::string(1, '\0') + u32(uint32_t(data.size())) + data;
        return *this;
    }
    RawArchive &String(const std::string &s)
    {
        bytes += s + std::string(1, '\0');
        return *this;
    }
    void Write(const std::string &path) const
    {
        std::ofstream out(path, std::ios::binary);
        out << bytes;
    }
};

class StrategyArchiveTest : public ::testing::Test {
protected:
    qxtest::CmsTree tree;
    TLibrary *lib() { return tree.lib(); }
    std::string arc(const char *n) { return tree.root + "/" + n; }
};

TEST_F(StrategyArchiveTest, ExportWithoutReferencesHoldsTheFileAndTheVersion)
{
    ColTransf *t = lib()->GetColTransfFac()->GetColTransf("CMYK to CMYK", false);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->Export(arc("plain.arc").c_str(), false, 0, nullptr), 0) << t->message;
    FilePacker *a = FilePacker_Open(arc("plain.arc").c_str(), FILEPACKER_READ, nullptr);
    ASSERT_EQ(FilePacker_GetError(a), 0);
    char text[FILEPACKER_TEXT_SIZE];
    FilePacker_GetDescription(a, text);
    EXPECT_STREQ(text, "Color Strategy Archive ver1.0: _tmp_");
    char *data = nullptr;
    size_t length = 0;
    ASSERT_EQ(FilePacker_Extract(a, &data, &length, text), 0);
    EXPECT_STREQ(text, "_tmp_.ctr");
    EXPECT_NE(std::string(data, length).find("value for Maximum Coverage=300"), std::string::npos);
    ASSERT_EQ(FilePacker_ReadString(a, text), 0);
    EXPECT_STREQ(text, "cmsversion");
    ASSERT_EQ(FilePacker_ReadString(a, text), 0);
    EXPECT_EQ(std::atoi(text), t->GetRequiredVersion());
    ASSERT_EQ(FilePacker_ReadString(a, text), 0);
    EXPECT_STREQ(text, "@ENDCOLORSTRATEGYFIELD");
    // Only the archive's end marker follows.
    ASSERT_EQ(FilePacker_ReadString(a, text), 0);
    EXPECT_EQ(std::string(text).rfind("@END", 0), 0u);
    FilePacker_Close(a);
    lib()->GetColTransfFac()->ReleaseColTransf(t);
}

TEST_F(StrategyArchiveTest, ExportAnalyseAndImportIntoAnotherInstallation)
{
    ColTransf *t = lib()->GetColTransfFac()->GetColTransf("Spot inks to CMYK", false);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->Export(arc("spot.arc").c_str(), true, 0, nullptr), 0) << t->message;
    EXPECT_EQ(TColTransfFac::GetArchiveType(arc("spot.arc").c_str()), 1);

    auto info = ColTransf::AnalyseArchive(lib(), arc("spot.arc").c_str(), 1);
    ASSERT_TRUE(info);
    EXPECT_FALSE(info->versionTooNew);
    ASSERT_EQ(info->profiles.size(), 1u);
    EXPECT_EQ(info->profiles[0].name, "Offset CMYK");
    EXPECT_EQ(info->profiles[0].found, 1);
    bool tcs09 = false;
    for (const auto &i : info->inks)
        tcs09 = tcs09 || i.ink == "TCS09";
    EXPECT_TRUE(tcs09);
    EXPECT_EQ(ColTransf::AnalyseArchive(lib(), arc("spot.arc").c_str(), 3), nullptr);
    EXPECT_EQ(ColTransf::AnalyseArchive(lib(), arc("spot.arc").c_str(), 7), nullptr);

    qxtest::CmsTree other(qxtest::CmsTree::Options{"other_cms_v010"});
    ColTransfProof imported(other.lib(), nullptr);
    ASSERT_EQ(imported.Import(arc("spot.arc").c_str(), 0, nullptr), 0) << imported.message;
    EXPECT_STREQ(imported.GetName(), "_tmp_");
    ASSERT_EQ(imported.advItems.size(), 1u);
    EXPECT_TRUE(imported.advItems[0]->IsCustomValues());
    ASSERT_EQ(imported.inkMappings.size(), 1u);
    ASSERT_EQ(other.lib()->GetColTransfFac()->SaveColTransf(&imported, "Imported spot", 0), 0) << imported.message;
    EXPECT_EQ(other.lib()->GetColTransfFac()->GetKind("Imported spot"), 1);

    // An archive of another kind changes nothing.
    ColTransfDigital digital(other.lib(), nullptr);
    digital.maximumCoverage = 123;
    EXPECT_EQ(digital.Import(arc("spot.arc").c_str(), 0, nullptr), -1);
    EXPECT_EQ(digital.message, "Archive is not a Color Strategy.");
    EXPECT_EQ(digital.maximumCoverage, 123);
    lib()->GetColTransfFac()->ReleaseColTransf(t);
}

TEST_F(StrategyArchiveTest, UnsafeEntryNamesAreRefusedAndNothingIsWritten)
{
    const std::string body = "[Maximum Coverage]\nvalue for Maximum Coverage=99\n";
    const std::string escape_target = tree.root + "/evil.ctr";
    const char *const names[] = {"",
                                 "/tmp/evil.ctr",
                                 "../evil.ctr",
                                 "a/../../evil.ctr",
                                 "C:evil.ctr",
                                 "\\\\host\\share\\evil.ctr",
                                 "//host/evil.ctr"};
    for (const char *n : names) {
        RawArchive("Color Strategy Archive ver1.0: _tmp_").Entry(n, body).Entry("@END", "").Write(arc("bad.arc"));
        ColTransfProof t(lib(), nullptr);
        EXPECT_EQ(t.Import(arc("bad.arc").c_str(), 0, nullptr), -1) << n;
        EXPECT_EQ(t.message, std::string("FilePacker error 3: ") + FilePacker_ErrorText(3)) << n;
        EXPECT_EQ(t.maximumCoverage, 0);
        EXPECT_FALSE(std::filesystem::exists(escape_target));
        EXPECT_EQ(ColTransf::AnalyseArchive(lib(), arc("bad.arc").c_str(), 1), nullptr);
    }
    // A curve entry trying to leave the curve folder stops the import the same way.
    RawArchive("Color Strategy Archive ver1.0: _tmp_")
        .Entry("_tmp_.ctr", body)
        .String("curve")
        .String("../../evil.dgc")
        .Entry("../../evil.dgc", "curve")
        .String("@ENDCOLORSTRATEGYFIELD")
        .Write(arc("curve.arc"));
    ColTransfProof t(lib(), nullptr);
    EXPECT_EQ(t.Import(arc("curve.arc").c_str(), 0, nullptr), -1);
    EXPECT_EQ(t.message, std::string("FilePacker error 3: ") + FilePacker_ErrorText(3));
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(lib()->CurveRoot()).parent_path() / "evil.dgc"));
}

TEST_F(StrategyArchiveTest, DamagedAndForeignArchives)
{
    ColTransf *t = lib()->GetColTransfFac()->GetColTransf("CMYK to CMYK", false);
    ASSERT_EQ(t->Export(arc("good.arc").c_str(), false, 0, nullptr), 0);
    lib()->GetColTransfFac()->ReleaseColTransf(t);
    const std::string good = slurp(arc("good.arc"));
    {
        std::ofstream out(arc("cut.arc"), std::ios::binary);
        out << good.substr(0, 60);
    }
    ColTransfProof cut(lib(), nullptr);
    EXPECT_EQ(cut.Import(arc("cut.arc").c_str(), 0, nullptr), -1);
    EXPECT_EQ(cut.message.rfind("FilePacker error", 0), 0u) << cut.message;
    {
        std::ofstream out(arc("text.arc"), std::ios::binary);
        out << "no archive at all";
    }
    ColTransfProof text(lib(), nullptr);
    EXPECT_EQ(text.Import(arc("text.arc").c_str(), 0, nullptr), -1);
    EXPECT_EQ(text.message, "The file is not a valid archive, or the archive is not a Color Strategy.");

    RawArchive("Color Strategy Archive ver1.0: _tmp_")
        .Entry("_tmp_.ctr", "[Color Strategy]\n")
        .String("cmsversion")
        .String("14002")
        .String("@ENDCOLORSTRATEGYFIELD")
        .Write(arc("future.arc"));
    auto info = ColTransf::AnalyseArchive(lib(), arc("future.arc").c_str(), 1);
    ASSERT_TRUE(info);
    EXPECT_TRUE(info->versionTooNew);
}

} // namespace

namespace {

// Every file below a folder with its content, to tell that an import changed nothing.
std::map<std::string, std::string> snapshot(const std::string &root)
{
    std::map<std::string, std::string> files;
    for (const auto &e : std::filesystem::recursive_directory_iterator(root))
        if (e.is_regular_file())
            files[e.path().string()] = slurp(e.path().string());
    return files;
}

TEST_F(StrategyArchiveTest, RefusedImportsLeaveTheTreeAsItWas)
{
    ColTransf *t = lib()->GetColTransfFac()->GetColTransf("Spot inks to CMYK", false);
    ASSERT_NE(t, nullptr);
    ASSERT_EQ(t->Export(arc("good.arc").c_str(), true, 0, nullptr), 0);
    lib()->GetColTransfFac()->ReleaseColTransf(t);
    const std::string good = slurp(arc("good.arc"));
    ASSERT_GT(good.size(), 200u);
    // Cut short at several places, one byte of an entry damaged, and a newer required version.
    std::vector<std::string> bad;
    for (size_t cut : {good.size() / 4, good.size() / 2, good.size() - 3})
        bad.push_back(good.substr(0, cut));
    std::string flipped = good;
    flipped[good.size() / 2] = char(flipped[good.size() / 2] ^ 0x5a);
    bad.push_back(flipped);
    const std::string w = tree.root + "/w";
    for (size_t i = 0; i < bad.size(); ++i) {
        {
            std::ofstream out(arc("bad.arc"), std::ios::binary);
            out << bad[i];
        }
        const auto before = snapshot(w);
        ColTransfProof into(lib(), nullptr);
        qxtest::ErrorCapture errors;
        if (into.Import(arc("bad.arc").c_str(), 0, nullptr) == 0)
            continue; // a flipped byte inside a text value may still be a readable archive
        EXPECT_FALSE(into.message.empty()) << i;
        EXPECT_EQ(snapshot(w), before) << "case " << i;
    }
    RawArchive("Color Strategy Archive ver1.0: _tmp_")
        .Entry("_tmp_.ctr", "[Color Strategy]\nQXCMS=14002\n[Convert Special Inks]\n")
        .String("cmsversion")
        .String("14002")
        .String("@ENDCOLORSTRATEGYFIELD")
        .Write(arc("future.arc"));
    // The same under the file name of a stored strategy: that strategy stays as it is.
    RawArchive("Color Strategy Archive ver1.0: _tmp_")
        .Entry("CMYK%20to%20CMYK.ctr", "[Color Strategy]\nQXCMS=14002\n[Convert Special Inks]\n")
        .String("@ENDCOLORSTRATEGYFIELD")
        .Write(arc("named.arc"));
    for (const char *file : {"future.arc", "named.arc"}) {
        const auto before = snapshot(w);
        ColTransfProof into(lib(), nullptr);
        qxtest::ErrorCapture errors;
        EXPECT_EQ(into.Import(arc(file).c_str(), 0, nullptr), -1) << file;
        EXPECT_NE(into.message.find("it needs version 14002"), std::string::npos) << into.message;
        EXPECT_EQ(snapshot(w), before) << file;
    }
}

} // namespace
