// Registrations of link lists: entries read with their defaults and rules, links made from
// the entries, entries written and removed, flushing and change detection.
#include "tcachefile.h"
#include "tlibrary.h"
#include "tproc.h"
#include "tprocfac.h"
#include "tproclink.h"
#include "tproclinkgcrpar.h"
#include "tproclinkpl.h"
#include "tproclinkregandbuild.h"
#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace fs = std::filesystem;

namespace {

// Tests drive link-list registrations against real list files in a scratch tree, and check both
// the parsed entries and the links made from them. A list is written to disk first, then a
// registration is built on it, and ReadEntry, NextLink, WriteEntry and Flush are called on that
// registration. Test links with an empty Build stand in for real ones, and a switch on them
// decides whether WriteEntry stores or removes their entry. Registrations take the library pointer
// from the tree, so each test declares its tree first and it is destroyed last.
struct Tree : qxtest::CmsTree {
    std::string folder() const { return root + "/w/sep2sep/"; }
    // Replaces the whole list, since the stream truncates an existing file. The temporary stream
    // closes at the end of its statement, so the text is on disk before a registration is built.
    void write_list(const std::string &text) const
    {
        fs::create_directories(folder());
        std::ofstream(folder() + "qxcms_proc_link.res") << text;
    }
    // A list that can't be opened reads as an empty string, so a failed search in the result does
    // not by itself prove that the file exists.
    std::string read_list() const
    {
        std::ifstream in(folder() + "qxcms_proc_link.res");
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

class TestLink : public TProcLink {
public:
    using TProcLink::TProcLink;
    int32_t Build(int32_t, void *, void *) override { return 0; }
    int32_t IsPermanent() override { return permanent; }
    // Set to 0 by a test to make WriteEntry drop the link's entry instead of storing it.
    int32_t permanent = 1;
};

// A registration whose entries become test links.
class TestRegistration : public TProcLinkRegAndBuildTCMS {
public:
    using TProcLinkRegAndBuildTCMS::TProcLinkRegAndBuildTCMS;
    // Allocates a new link for the caller; the tests take ownership by wrapping what NextLink
    // returns in a unique_ptr.
    TProcLink *BuildLink(const TProcLinkPar &parameters, const TProcLinkGCRPar *preset) override
    {
        return new TestLink(parameters, preset);
    }
};

std::unique_ptr<TestRegistration> registration(const Tree &t, const char *product = "sep2sep")
{
    return std::make_unique<TestRegistration>(t.lib(), "qxcms_proc_link.res", t.folder().c_str(), product, 0);
}

} // namespace

TEST(LinkRegistration, StatusOfMissingAndUnreadableLists)
{
    Tree t;
    ASSERT_NE(t.lib(), nullptr);
    TProcLinkRegAndBuildTCMS missing(t.lib(), "qxcms_proc_link.res", (t.root + "/w/none/").c_str(), "none", 0);
    EXPECT_EQ(missing.Status(), 1);
    EXPECT_EQ(missing.NextLink(1), nullptr);
    EXPECT_EQ(missing.Flush(), 0); // nothing to write
    // Raises the flag without writing an entry, so Flush has to attempt a write into a folder this
    // test never creates.
    missing.SetModified(1);
    EXPECT_EQ(missing.Flush(), -1);
    EXPECT_FALSE(missing.IsSame(&missing)); // without a list file

    t.write_list("");
    auto empty = registration(t);
    EXPECT_EQ(empty->Status(), 0);
    EXPECT_EQ(empty->NextLink(1), nullptr);
    EXPECT_STREQ(empty->GetProduct(), "sep2sep");
    EXPECT_EQ(empty->GetChannelClass(), 0);
    EXPECT_EQ(empty->KindName(), "TProcLinkRegAndBuildTCMS");
}

TEST(LinkRegistration, EntriesReadWithDefaultsAndRules)
{
    Tree t;
    ASSERT_NE(t.lib(), nullptr);
    // Each entry isolates one rule. For example, cmatch=1 and cmatch=-1 both read as intent 5,
    // cmatch=4 stays 4, and an entry without cmatch reads as 3. For black, kmap=0 with nobm=1 and
    // singlecolorblack=1 reads as 3, while KMAP=1 with nobm=1 reads as 1.
    t.write_list("[bare]\nsrc_process=Lab%20D50\ndst_process=Offset%20CMYK\n\n"
                 "[abs]\ncmatch=1\n\n[minus]\ncmatch=-1\n\n[sat]\ncmatch=4\n\n"
                 "[single]\nkmap=0\nnobm=1\nsinglecolorblack=1\n\n"
                 "[mapped]\nKMAP=1\nnobm=1\n\n"
                 "[full]\nsrc_process=Lab%20D50\ndst_process=Offset%20CMYK\ndate=today\nuseb2a=0\n"
                 "illum=D65\nucpl=2\ngamut mapping technique=1\nCMYK Policy=1\nOutput Channels=+++-\n"
                 "black point compensation=7\ngcr_name=my%20gcr\ngcr_keep=0.1 0.2 0.3 0.4\n"
                 "gcr_end_cmy=0.5 0.6\ngcr_mode=2\nclean primaries=0 2 x 1\nclean secondaries=1-0 2-1 bad\n"
                 "devicelink refinement file=ref%20one\nunknown=5\n\n"
                 "[_internal_]\nversion=1\n");
    auto r = registration(t);
    ASSERT_EQ(r->Status(), 0);
    TProcLinkListEntry e;
    ASSERT_TRUE(r->ReadEntry("bare", &e));
    EXPECT_EQ(e.srcProcess, "Lab D50");
    EXPECT_EQ(e.blackMode, 2);
    EXPECT_EQ(e.intent, 3);
    EXPECT_EQ(e.useb2a, 1);
    EXPECT_EQ(e.illuminant, "CIE Illuminant D50");
    EXPECT_EQ(e.gamutMapping, 0);
    EXPECT_EQ(e.cmykPolicy, 2); // not a multi-colour destination
    EXPECT_EQ(e.gcrMode, -1);   // a classic preset

    struct Case {
        const char *topic;
        int32_t intent, black;
    };
    // One entry object is reused on purpose. "single" follows "sat", whose intent is 4, and
    // expects 3, so a value left over from the previous read would fail here.
    for (const Case &c :
         {Case{"abs", 5, 2}, Case{"minus", 5, 2}, Case{"sat", 4, 2}, Case{"single", 3, 3}, Case{"mapped", 3, 1}}) {
        ASSERT_TRUE(r->ReadEntry(c.topic, &e)) << c.topic;
        EXPECT_EQ(e.intent, c.intent) << c.topic;
        EXPECT_EQ(e.blackMode, c.black) << c.topic;
    }

    ASSERT_TRUE(r->ReadEntry("full", &e));
    EXPECT_EQ(e.date, "today");
    EXPECT_EQ(e.useb2a, 0);
    EXPECT_EQ(e.illuminant, "D65");
    EXPECT_EQ(e.ucpl, 2);
    EXPECT_EQ(e.gamutMapping, 1);
    EXPECT_EQ(e.cmykPolicy, 1);
    EXPECT_EQ(e.outputChannels, "+++-");
    // The list says 7, so the number is not carried over as written.
    EXPECT_EQ(e.blackPointCompensation, 1);
    EXPECT_EQ(e.gcrName, "my gcr");
    // Exact comparison works because the text 0.4 and the literal 0.4 convert to the same double.
    EXPECT_EQ(e.gcrKeep[3], 0.4);
    EXPECT_EQ(e.gcrEndCmy[1], 0.6);
    EXPECT_EQ(e.gcrEndCmy[2], 0.0); // missing values stay zero
    EXPECT_EQ(e.gcrMode, 2);
    EXPECT_EQ(e.refinementFile, "ref one");
    EXPECT_EQ(e.clean.Primaries().size(), 2u); // reading stops at the first item that is no number
    // 1-0 and 2-1 are the two pairs counted; "bad" adds none.
    EXPECT_EQ(e.clean.Secondaries().size(), 2u);
    EXPECT_FALSE(r->ReadEntry("absent", &e));
}

TEST(LinkRegistration, LinksMadeFromTheEntriesPassOverBrokenOnes)
{
    Tree t;
    ASSERT_NE(t.lib(), nullptr);
    // Only the middle entry can become a link: the first names no processes, and the last names a
    // destination that doesn't exist. NextLink(1) starts at the top of the list and must skip the
    // first, and NextLink(0) goes on from there and must skip the last.
    t.write_list("[no processes]\ncmatch=2\n\n"
                 "[my%20link]\nsrc_process=Lab%20D50\ndst_process=Offset%20CMYK\ncmatch=2\ngcr_name=soft\n\n"
                 "[missing]\nsrc_process=Lab%20D50\ndst_process=gone\n");
    auto r = registration(t);
    qxtest::ErrorCapture cap;
    std::unique_ptr<TProcLink> l(r->NextLink(1));
    ASSERT_NE(l, nullptr);
    EXPECT_STREQ(l->GetName(), "my link");
    EXPECT_STREQ(l->GetProduct(), "sep2sep");
    EXPECT_EQ(l->GetIntent(), 2);
    // The entry has no kmap, and 2 is also the black mode that a bare entry reads as.
    EXPECT_EQ(l->GetLinkMode(), 2);
    // The link keeps a plain pointer to its registration. The registration is declared before the
    // link, so it is destroyed after it.
    EXPECT_EQ(l->GetParameters()->GetRegAndBuild(), r.get());
    ASSERT_NE(l->GetGCRPresetName(), nullptr);
    EXPECT_STREQ(l->GetGCRPresetName(), "soft");
    // An entry without preset values reads as a classic preset of zeros: empty, no black drawn.
    const auto *classic = dynamic_cast<const TProcLinkGCRParClassic *>(l->GetGCRPreset());
    ASSERT_NE(classic, nullptr);
    EXPECT_EQ(classic->GetKind(), 0);
    EXPECT_TRUE(classic->IsEmpty());
    EXPECT_STREQ(classic->GetGroup(), "gcr");
    EXPECT_EQ(classic->GetStrength(), 0.0);
    EXPECT_EQ(classic->GetMaxK(), 0.0);
    EXPECT_EQ(r->NextLink(0), nullptr);
    // The plain registration makes stored device links, permanent from their entry.
    TProcLinkRegAndBuildTCMS plain(t.lib(), "qxcms_proc_link.res", t.folder().c_str(), "sep2sep", 0);
    std::unique_ptr<TProcLink> stored(plain.NextLink(1));
    ASSERT_NE(stored, nullptr);
    auto *pl = dynamic_cast<TProcLinkPl *>(stored.get());
    ASSERT_NE(pl, nullptr);
    EXPECT_STREQ(pl->GetName(), "my link");
    EXPECT_EQ(pl->IsPermanent(), 1);
    EXPECT_EQ(pl->IsBlackGenerationLink(), 0);
    EXPECT_EQ(plain.NextLink(0), nullptr);
}

TEST(LinkRegistration, EntriesWrittenFlushedAndReadBack)
{
    Tree t;
    ASSERT_NE(t.lib(), nullptr);
    t.write_list("");
    TProcFac *procs = t.lib()->GetProcFac();
    TProc *lab = procs->GetProc("Lab D50"), *cmyk = procs->GetProc("Offset CMYK");
    ASSERT_NE(cmyk, nullptr);
    // The values differ from the defaults an entry reads as (intent 3, black mode 2), so reading
    // back 4 and 3 proves that they were stored.
    TCMS_ProcLinkParams b;
    b.cmatch = 4;
    b.kmap = 3;
    b.outputChannels = "++++";
    b.refinementName = "ref one";
    auto r = registration(t);
    {
        TestLink link(t.lib(), "sep2sep", "a link", lab, cmyk, &b);
        ASSERT_EQ(link.GetStatus(), 0);
        EXPECT_EQ(r->WriteEntry(&link), 0);
        EXPECT_EQ(r->IsModified(), 1);
        EXPECT_EQ(r->Flush(), 0);
        EXPECT_EQ(r->IsModified(), 0);
        EXPECT_EQ(r->HasChanged(), 0); // its own write is no change
    }
    const std::string text = t.read_list();
    EXPECT_NE(text.find("[a%20link]"), std::string::npos);
    EXPECT_NE(text.find("gamut mapping technique"), std::string::npos);
    // Nothing here sets ucpl, and its key is left out, whereas the gamut-mapping key is written
    // for this product although it isn't set either.
    EXPECT_EQ(text.find("ucpl"), std::string::npos);

    // A new registration has to get the entry from the file, not from what the first one holds in
    // memory.
    auto again = registration(t);
    TProcLinkListEntry e;
    // Entries are looked up by their escaped topic, "a%20link", while the name in the result is
    // unescaped.
    ASSERT_TRUE(again->ReadEntry("a%20link", &e));
    EXPECT_EQ(e.name, "a link");
    EXPECT_EQ(e.intent, 4);
    EXPECT_EQ(e.blackMode, 3);
    EXPECT_EQ(e.outputChannels, "++++");
    EXPECT_EQ(e.refinementFile, "ref one");
    EXPECT_EQ(e.srcProcess, "Lab D50");
    std::unique_ptr<TProcLink> back(again->NextLink(1));
    ASSERT_NE(back, nullptr);
    EXPECT_STREQ(back->GetName(), "a link");

    // A "gcr" link has no gamut-mapping key.
    auto gcr = registration(t, "gcr");
    TestLink g(t.lib(), "gcr", "g", lab, cmyk, &b);
    gcr->WriteEntry(&g);
    // The entry is readable straight after WriteEntry, with no Flush in between.
    ASSERT_TRUE(gcr->ReadEntry("g", &e));
    EXPECT_EQ(e.gamutMapping, 0);
    EXPECT_EQ(std::string(gcr->ListFile()->Path()), t.folder() + "qxcms_proc_link.res");

    // A value with a line break is not written (it would add a key of its own).
    TCMS_ProcLinkParams broken = b;
    // Written as it stands, this value would put "kmap" at the start of a new line. Only the bad
    // value is dropped: the call still returns 0, and the black mode of 3 from the same parameters
    // is stored.
    broken.outputChannels = "++\nkmap";
    TestLink injected(t.lib(), "sep2sep", "inj", lab, cmyk, &broken);
    {
        qxtest::ErrorCapture cap;
        EXPECT_EQ(again->WriteEntry(&injected), 0);
        EXPECT_TRUE(cap.saw("with a line break not written"));
    }
    ASSERT_TRUE(again->ReadEntry("inj", &e));
    EXPECT_FALSE(e.hasOutputChannels);
    EXPECT_EQ(e.blackMode, 3);
    // Clears the modified flag, so the 1 expected after the next WriteEntry comes from the removal
    // alone.
    again->Flush();

    // A link that is not permanent loses its entry; without one nothing changes.
    TestLink gone(t.lib(), "sep2sep", "a link", lab, cmyk, &b);
    gone.permanent = 0;
    EXPECT_EQ(again->WriteEntry(&gone), 0);
    EXPECT_EQ(again->IsModified(), 1);
    EXPECT_EQ(again->Flush(), 0);
    EXPECT_EQ(t.read_list().find("a%20link"), std::string::npos);
    EXPECT_EQ(again->WriteEntry(&gone), 0);
    EXPECT_EQ(again->IsModified(), 0);
    procs->ReleaseProc(lab);
    procs->ReleaseProc(cmyk);
}

TEST(LinkRegistration, SamenessAndChangesOnDisk)
{
    Tree t;
    ASSERT_NE(t.lib(), nullptr);
    t.write_list("");
    fs::create_directories(t.root + "/r/sep2sep");
    std::ofstream(t.root + "/r/sep2sep/qxcms_proc_link.res") << "";
    auto a = registration(t), b = registration(t);
    // Same file name, product and contents as the other two, but another folder, so sameness
    // depends on where the list lies.
    TProcLinkRegAndBuildTCMS read_tree(t.lib(), "qxcms_proc_link.res", (t.root + "/r/sep2sep/").c_str(), "sep2sep", 0);
    EXPECT_TRUE(a->IsSame(b.get()));
    EXPECT_FALSE(a->IsSame(&read_tree));
    EXPECT_FALSE(a->IsSame(nullptr));

    EXPECT_EQ(a->HasChanged(), 0);
    const std::string path = t.folder() + "qxcms_proc_link.res";
    // Moving the time stamp explicitly avoids waiting for the clock to tick. The contents stay the
    // same, so the time alone counts as a change.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(5));
    EXPECT_EQ(a->HasChanged(), 1);
    // Asking does not use up the change; it is reported until CheckChanged(1) has run.
    EXPECT_EQ(a->HasChanged(), 1);
    EXPECT_EQ(a->CheckChanged(1), 0);
    EXPECT_EQ(a->HasChanged(), 0);
}

TEST(LinkRegistration, ListsCutShortOrDamagedGiveNoLinks)
{
    Tree t;
    ASSERT_NE(t.lib(), nullptr);
    const std::string full = "[a]\nsrc_process=Lab%20D50\ndst_process=Offset%20CMYK\ncmatch=2\n";
    qxtest::ErrorCapture cap;
    for (size_t cut = 0; cut < full.size(); ++cut) {
        t.write_list(full.substr(0, cut));
        auto r = registration(t);
        if (r->Status() != 0)
            continue; // not readable as a list: no registration
        std::unique_ptr<TProcLink> l(r->NextLink(1));
        // Only a cut after the destination's name is complete can give the link.
        if (l) {
            // The line break before cmatch is at offset 51. A cut at 51 keeps all of
            // "Offset%20CMYK", and the missing cmatch falls back to its default. A cut at 50
            // leaves "Offset%20CMY", which names no process.
            EXPECT_GE(cut, full.find("\ncmatch")) << cut;
            EXPECT_STREQ(l->GetDstProcFileName(), "Offset CMYK");
        }
    }
    // Combines bytes that are not valid UTF-8, a lone percent sign, an integer too large for 64
    // bits, a number beyond the range of a double and a 3000-digit number.
    t.write_list(std::string("[a]\nsrc_process=\xff\xfe%\nkmap=99999999999999999999\ngcr_keep=1e999 x\n"
                             "clean secondaries=-5-") +
                 std::string(3000, '9') + "\n");
    auto r = registration(t);
    // Refusing the list is accepted too. If it does read, the entry must be found but give no
    // link, as it names no destination.
    if (r->Status() == 0) {
        TProcLinkListEntry e;
        EXPECT_TRUE(r->ReadEntry("a", &e));
        EXPECT_EQ(r->NextLink(1), nullptr);
    }
}
