// Cache files through the colour-management interface.
#include "tcms_cachefile.h"

#include "qxcms_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// Takes cache files through their whole life in a scratch folder: open or create, add topics and
// items, flush, delete the handle, open again and read back. A handle keeps its changes in memory
// until TCMS_CacheFileFlush, and TCMS_CacheFileDelete gives it back. Topics are listed through a
// state integer that the caller owns and sets to 0 before the first call. Each test makes its own
// folder, so the tests share no files and can run in any order.
TEST(CacheFileApi, OpenListWriteAndReadBack)
{
    qxtest::ScratchDir dir;
    const std::string path = dir / "cache.res";
    // The flag allows the file to be made. This call must come before the creating one on the same
    // path, since it expects the file to be missing.
    EXPECT_EQ(TCMS_CacheFileOpen(path.c_str(), false), nullptr);
    TCacheFile *f = TCMS_CacheFileOpen(path.c_str(), true);
    ASSERT_NE(f, nullptr);
    int32_t first = 0;
    EXPECT_EQ(TCMS_CacheFileGetNextTopic(f, &first), nullptr);
    ASSERT_EQ(TCMS_CacheFileAddTopic(f, "library a1"), 0);
    ASSERT_EQ(TCMS_CacheFileSetItem(f, "library a1", "name", "Alpha", false, false), 0);
    EXPECT_EQ(TCMS_CacheFileAddTopic(f, "library a1"), -1); // twice: refused, items kept
    ASSERT_EQ(TCMS_CacheFileSetDouble(f, "library a1", "weight", 0.5), 0);
    ASSERT_EQ(TCMS_CacheFileSetInt(f, "library a1", "version", -3), 0);
    char text[64] = {};
    ASSERT_EQ(TCMS_CacheFileGetItem(f, "library a1", "weight", text, sizeof text, false, false), 0);
    // Numbers are kept as text, here with four decimals. 0.5 survives that form exactly, which is
    // why the double read back further down can be compared without a tolerance.
    EXPECT_STREQ(text, "0.5000");
    ASSERT_EQ(TCMS_CacheFileGetItem(f, "library a1", "name", text, sizeof text, false, false), 0);
    EXPECT_STREQ(text, "Alpha");
    ASSERT_EQ(TCMS_CacheFileFlush(f), 0);
    EXPECT_EQ(TCMS_CacheFileDelete(f), 0);

    // A second handle on the same path: what it returns comes from the flushed file, not from the
    // memory of the handle deleted above.
    TCacheFile *g = TCMS_CacheFileOpen(path.c_str(), false);
    ASSERT_NE(g, nullptr);
    // The state still stands where the earlier listing left it, so it goes back to 0 to start from
    // the first topic.
    first = 0;
    EXPECT_STREQ(TCMS_CacheFileGetNextTopic(g, &first), "library a1");
    EXPECT_EQ(TCMS_CacheFileGetNextTopic(g, &first), nullptr);
    int32_t version = 0;
    double weight = 0;
    EXPECT_EQ(TCMS_CacheFileGetInt(g, "library a1", "version", &version), 0);
    EXPECT_EQ(version, -3);
    EXPECT_EQ(TCMS_CacheFileGetDouble(g, "library a1", "weight", &weight), 0);
    EXPECT_EQ(weight, 0.5);
    EXPECT_EQ(TCMS_CacheFileGetInt(g, "library a1", "missing", &version), -1);
    // Copying a topic the destination has already copies nothing.
    TCacheFile *h = TCMS_CacheFileOpen((dir / "other.res").c_str(), true);
    ASSERT_EQ(TCMS_CacheFileCopyTopic(h, g, "library a1"), 0);
    EXPECT_EQ(TCMS_CacheFileCopyTopic(h, g, "library a1"), -1);
    // The refused second copy leaves the items brought by the first one in place.
    EXPECT_EQ(TCMS_CacheFileGetItem(h, "library a1", "name", text, sizeof text, false, false), 0);
    EXPECT_EQ(TCMS_CacheFileRemoveTopic(h, "library a1"), 0);
    EXPECT_EQ(TCMS_CacheFileDelete(h), 0);
    EXPECT_EQ(TCMS_CacheFileDelete(g), 0);
    EXPECT_EQ(TCMS_CacheFileAddTopic(nullptr, "x"), -1);
    // Deleting null counts as success, unlike adding to null, so cleanup code needs no null check.
    EXPECT_EQ(TCMS_CacheFileDelete(nullptr), 0);
}

TEST(CacheFileApi, ReservedTopicEncodedNamesAndRefusals)
{
    qxtest::ScratchDir dir;
    // The file's own bookkeeping topic is never listed, whatever its case.
    const std::string path = dir / "internal.res";
    {
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before the file is opened.
        std::ofstream(path) << "[_INTERNAL_]\nversion=1\n";
    }
    TCacheFile *f = TCMS_CacheFileOpen(path.c_str(), false);
    ASSERT_NE(f, nullptr);
    int32_t first = 0;
    EXPECT_EQ(TCMS_CacheFileGetNextTopic(f, &first), nullptr);
    // The state moves from 0 to 1 although no topic was returned; only the returned pointer tells
    // whether one was found.
    EXPECT_EQ(first, 1);

    // Encoded topic and value: stored encoded, read back decoded.
    ASSERT_EQ(TCMS_CacheFileAddTopic(f, "library%20b%202"), 0);
    // The first flag encodes the topic name, the second the value. "library b 2" becomes
    // "library%20b%202" and so finds the topic, which TCMS_CacheFileAddTopic took in its stored
    // form.
    ASSERT_EQ(TCMS_CacheFileSetItem(f, "library b 2", "title", "50% off", true, true), 0);
    char text[64] = {};
    ASSERT_EQ(TCMS_CacheFileGetItem(f, "library b 2", "title", text, sizeof text, true, true), 0);
    EXPECT_STREQ(text, "50% off");
    ASSERT_EQ(TCMS_CacheFileGetItem(f, "library%20b%202", "title", text, sizeof text, false, false), 0);
    EXPECT_STRNE(text, "50% off"); // the stored form
    // Without the topic flag the name is looked up as given, and no topic is stored under the
    // plain spelling.
    EXPECT_EQ(TCMS_CacheFileGetItem(f, "library b 2", "title", text, sizeof text, false, false), -1);
    first = 0;
    // The listing hands out stored names, so a listed name goes back into the item calls with the
    // topic flag false.
    EXPECT_STREQ(TCMS_CacheFileGetNextTopic(f, &first), "library%20b%202");
    // A value is changed in place.
    ASSERT_EQ(TCMS_CacheFileSetInt(f, "library%20b%202", "count", 4), 0);
    ASSERT_EQ(TCMS_CacheFileSetInt(f, "library%20b%202", "count", 5), 0);
    int32_t count = 0;
    ASSERT_EQ(TCMS_CacheFileGetInt(f, "library%20b%202", "count", &count), 0);
    EXPECT_EQ(count, 5);
    double d = 7;
    EXPECT_EQ(TCMS_CacheFileGetDouble(f, "library%20b%202", "missing", &d), -1);
    // A failed read leaves the output alone, so a caller can preset a default.
    EXPECT_EQ(d, 7);

    // Removing a topic that is not there fails with its report.
    {
        // The capture has to exist before the failing call to see its report.
        qxtest::ErrorCapture errors;
        EXPECT_EQ(TCMS_CacheFileRemoveTopic(f, "no such topic"), -1);
        EXPECT_TRUE(errors.saw("Unable to remove topic : no such topic to the data base"));
    }
    // Copying an empty topic adds it and answers 0.
    TCacheFile *g = TCMS_CacheFileOpen((dir / "copy.res").c_str(), true);
    ASSERT_NE(g, nullptr);
    ASSERT_EQ(TCMS_CacheFileAddTopic(f, "empty"), 0);
    EXPECT_EQ(TCMS_CacheFileCopyTopic(g, f, "empty"), 0);
    first = 0;
    EXPECT_STREQ(TCMS_CacheFileGetNextTopic(g, &first), "empty");
    EXPECT_EQ(TCMS_CacheFileCopyTopic(g, nullptr, "empty"), -1);
    EXPECT_EQ(TCMS_CacheFileCopyTopic(nullptr, f, "empty"), -1);
    // Nothing is written before the flush.
    {
        // A file that cannot be opened reads as an empty string here, so the check holds whether
        // or not creating the handle already put a file on disk.
        std::ifstream in(dir / "copy.res");
        const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_EQ(stored.find("[empty]"), std::string::npos) << stored;
    }
    ASSERT_EQ(TCMS_CacheFileFlush(g), 0);
    {
        // The handle is still open at this point, so the topic got to disk through the flush and
        // not through the delete.
        std::ifstream in(dir / "copy.res");
        const std::string stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_NE(stored.find("[empty]"), std::string::npos) << stored;
    }
    EXPECT_EQ(TCMS_CacheFileDelete(g), 0);
    EXPECT_EQ(TCMS_CacheFileDelete(f), 0);

    // Null files.
    first = 0;
    EXPECT_EQ(TCMS_CacheFileGetNextTopic(nullptr, &first), nullptr);
    EXPECT_EQ(TCMS_CacheFileRemoveTopic(nullptr, "x"), -1);
    EXPECT_EQ(TCMS_CacheFileGetItem(nullptr, "x", "y", text, sizeof text, false, false), -1);
    EXPECT_EQ(TCMS_CacheFileSetItem(nullptr, "x", "y", "z", false, false), -1);
    EXPECT_EQ(TCMS_CacheFileSetInt(nullptr, "x", "y", 1), -1);
    EXPECT_EQ(TCMS_CacheFileSetDouble(nullptr, "x", "y", 1.0), -1);
    EXPECT_EQ(TCMS_CacheFileGetInt(nullptr, "x", "y", &count), -1);
    EXPECT_EQ(TCMS_CacheFileGetDouble(nullptr, "x", "y", &d), -1);
    EXPECT_EQ(TCMS_CacheFileFlush(nullptr), -1);
    // A file that can be neither opened nor made.
    EXPECT_EQ(TCMS_CacheFileOpen((dir / "no/such/folder/c.res").c_str(), true), nullptr);
}

// An encoded value longer than the 1024 characters of the encoded copy is kept whole, not cut:
// a cut would store another value than the one given.
TEST(CacheFileApi, LongEncodedValuesAreKeptWhole)
{
    qxtest::ScratchDir dir;
    TCacheFile *f = TCMS_CacheFileOpen((dir / "long.res").c_str(), true);
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(TCMS_CacheFileAddTopic(f, "t"), 0);
    std::string value;
    // 600 times "a " is 1200 characters, past 1024 even before encoding; with each space as %20 it
    // grows to 600 * 4 = 2400.
    for (int i = 0; i < 600; ++i)
        value += "a ";
    ASSERT_EQ(TCMS_CacheFileSetItem(f, "t", "long", value.c_str(), false, true), 0);
    // Room for even the encoded form, so a short result could not be blamed on this buffer.
    std::vector<char> text(4096);
    ASSERT_EQ(TCMS_CacheFileGetItem(f, "t", "long", text.data(), int32_t(text.size()), false, true), 0);
    EXPECT_EQ(std::string(text.data()), value);
    EXPECT_EQ(TCMS_CacheFileDelete(f), 0);
}

// Copying every listed topic of a file into another: reading a topic's items does not move
// the topic listing, so no topic is passed over.
TEST(CacheFileApi, EveryListedTopicCopiesWhileTheListingGoesOn)
{
    qxtest::ScratchDir dir;
    const std::string from = dir / "libraries.res", into = dir / "copy.res";
    {
        // The topics hold 2, 3, 1 and 2 items, so a listing disturbed by item reads would show up
        // as a missing topic. The block closes the stream before the file is opened.
        std::ofstream out(from);
        out << "[user]\nname=Ada\nlast login=2026-12-30\n\n"
               "[library a1]\nid=a1\nversion=3\nweight=0.5000\n\n"
               "[library b2]\nid=b2\n\n"
               "[library c3]\nid=c3\nversion=-1\n";
    }
    TCacheFile *source = TCMS_CacheFileOpen(from.c_str(), false);
    TCacheFile *target = TCMS_CacheFileOpen(into.c_str(), true);
    ASSERT_NE(source, nullptr);
    ASSERT_NE(target, nullptr);
    std::vector<std::string> listed;
    int32_t first = 0;
    for (const char *t = TCMS_CacheFileGetNextTopic(source, &first); t;
         t = TCMS_CacheFileGetNextTopic(source, &first)) {
        // Keeps a copy of the name, so the comparison after the loop does not depend on the
        // returned pointers staying valid.
        listed.emplace_back(t);
        EXPECT_EQ(TCMS_CacheFileCopyTopic(target, source, t), 0) << t;
    }
    EXPECT_EQ(listed, (std::vector<std::string>{"user", "library a1", "library b2", "library c3"}));
    char text[64] = {};
    for (const char *topic : {"library a1", "library b2", "library c3"}) {
        ASSERT_EQ(TCMS_CacheFileGetItem(target, topic, "id", text, sizeof text, false, false), 0) << topic;
        // Each id repeats the end of its topic name ("library " + "a1"), which proves that the
        // items landed under their own topic. "user" has no id and is left out.
        EXPECT_EQ(std::string("library ") + text, topic);
    }
    int32_t version = 0;
    // Here -1 is a stored value as well as the failure code, so the status and the number are
    // checked separately.
    EXPECT_EQ(TCMS_CacheFileGetInt(target, "library c3", "version", &version), 0);
    EXPECT_EQ(version, -1);
    EXPECT_EQ(TCMS_CacheFileDelete(target), 0);
    EXPECT_EQ(TCMS_CacheFileDelete(source), 0);
}
