/*
 * Builds a path longer than the system accepts and sends it through reading, writing, atomic
 * writing and saving preferences, each of which has to raise.
 */
#include "foundation/GException.h"
#include "foundation/GFile.h"
#include "foundation/GPrefModule.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <climits>

// Paths beyond the system's limit are refused with the library's exception,
// naming the system's reason and the path.
TEST(LongPath, BeyondTheLimitRaises)
{
    std::string dir = MakeScratchFolder();
    std::string longPath = dir;
    // Each pass adds 201 characters. With a PATH_MAX of 4096 and a folder of 20 characters, 20
    // passes give 4040 and the 21st gives 4241. Names of 200 characters stay below the usual limit
    // of 255, so it is the whole path that is too long.
    while (longPath.size() <= PATH_MAX)
        longPath += "/" + std::string(200, 'd');
    GPathName p = PathOf(longPath + "/file.txt");
    auto expectNameTooLong = [&](auto&& f, const char* what) {
        try {
            f();
            // Not fatal, so the remaining operations are still tried.
            ADD_FAILURE() << what;
        } catch (const PWin32SystemException& e) {
            EXPECT_EQ(e.GetSystemError(), ENAMETOOLONG) << what;
            EXPECT_EQ(e.GetMessageText().ToUTF8(), "File name too long") << what;
            EXPECT_NE(e.GetFullMessageText().ToUTF8().find(std::string(50, 'd')), std::string::npos) << what;
        }
    };
    expectNameTooLong(
        [&] {
            GFileInStream in(p);
            GBuffer b;
            in.Read(b, 1);
        },
        "read");
    expectNameTooLong([&] { GFileOutStream out(p, 1); }, "write");
    expectNameTooLong([&] { GWriteFileAtomically(p, GBuffer("x")); }, "atomic write");
    GPrefFileModule prefs(p, GUTF8Encoding::GetInstance());
    prefs.Set("S", "k", GString("v"));
    EXPECT_THROW(prefs.Save(), GException);
    EXPECT_TRUE(prefs.IsModified());  // nothing was saved

    GString longNative;
    p.GetNativeLongPath(longNative);
    EXPECT_EQ(longNative.ToUTF8().rfind("\\\\?\\", 0), 0u);
}
