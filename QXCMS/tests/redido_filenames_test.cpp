// File names of curve kinds and the resource lists of the curve library.
#include "ccurve_curve.h"
#include "ccurve_lib.h"
#include "ccurve_messages.h"
#include "redido_test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace CCurve;

namespace {

using qxtest::TakeList;

// The paths are built as text, so neither a library nor files on disk are needed. A name that
// already ends in ".dgc" does not get the ending twice, and a null name counts as an empty one,
// which leaves the bare extension.
TEST(CurveFileNames, KindsNamesAndExtensions)
{
    struct Case {
        int32_t kind;
        const char *name;
        const char *expected;
    } cases[] = {
        {kKindAnyDGC, "press", "/r/press.dgc"},
        {kKindAnyDGC, "press.dgc", "/r/press.dgc"},
        {kKindReference, "press.dgc", "/r/refdgc/press.dgc"},
        {kKindScrDGC, "C:press.dgc", "/r/press.scrdgc"},       // drive prefix and ".dgc" dropped
        {kKindScrDGC, "press.txt", "/r/press.txt.scrdgc"},     // other extensions stay
        {kKindTWPro, "press.DGC", "/r/press.DGC.twpro"},       // the cut is case-sensitive
        {kKindTWPro, "a.b.dgc", "/r/a.b.twpro"},               // only the last extension counts
        {kKindCurvalloStrategy, "x:y:z", "/r/y:z.cvset"},     // only the first colon
        {kKindAnyDGC, "*", "/r/*.dgc"},
        {kKindAnyDGC, nullptr, "/r/.dgc"},
        // Kinds without a file extension produce nothing.
        {kKindDGCV0, "press", ""},
        {kKindDGC, "press", ""},
        {kKindCurvallo, "<A20>", ""},
        {kKindDUD, "press", ""},
        {kKindCombiner, "press", ""},
        {kKindRoot, "press", ""},
        {0, "press", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(CCurve_MakeFileName("/r/", c.kind, c.name), c.expected)
            << "kind " << c.kind << " name " << (c.name ? c.name : "(null)");
}

// The listing goes by file names, so one byte of content is enough for a file to count as a curve
// here. The folder part of a name given to Touch must already exist, because an output stream
// creates no directories.
class CurveListTest : public qxtest::CurveFolderTest {
protected:
    void Touch(const std::string &rel) { std::ofstream(root_ + "/" + rel, std::ios::binary) << "x"; }
};

TEST_F(CurveListTest, ListsFilesOfEachKind)
{
    // The names are chosen for the rules of the list: p2 must come before p10, so digits are
    // ordered by value, and "p2.DGC" shows that the extension is matched without regard to case.
    // "p1.dgcx" must not slip in among the ".dgc" files, nor "refdgc/r.twpro" among the
    // references.
    for (const char *f : {"p10.dgc", "p2.DGC", "p1.dgcx", "s.scrdgc", "t.twpro", "c.cvset",
                          "refdgc/r2.dgc", "refdgc/r1.dgc", "refdgc/r.twpro"})
        Touch(f);
    fs::create_directories(root_ + "/folder.dgc");  // folders are not curves
    CCurve_TLib *lib = CCurve_InitWithRootDir(root_.c_str());
    ASSERT_NE(lib, nullptr);
    struct Case {
        int32_t kind;
        std::vector<std::string> names;
    } cases[] = {
        {kKindAnyDGC, {"p2.DGC", "p10.dgc"}},
        {kKindReference, {"r1.dgc", "r2.dgc"}},
        {kKindScrDGC, {"s.scrdgc"}},
        {kKindTWPro, {"t.twpro"}},
        {kKindCurvalloStrategy, {"c.cvset"}},
        {kKindDGC, {}},
        {kKindDUD, {}},
        {kKindRoot, {}},
    };
    for (const Case &c : cases) {
        // The error is set to -3 first, so that the 0 read after the call proves that listing
        // resets it, also for the kinds whose list is empty.
        lib->SetLastError(-3);
        EXPECT_EQ(TakeList(CCurve_ListResources(lib, c.kind)), c.names) << "kind " << c.kind;
        EXPECT_EQ(CCurve_GetLastError(lib), 0) << "kind " << c.kind;
    }
    // The interface function gives the same list.
    EXPECT_EQ(TakeList(CCurve_GetResourceList(lib, kKindAnyDGC)), (std::vector<std::string>{"p2.DGC", "p10.dgc"}));
    // These names come without any matching file in the folder. Index 50 is "<A70>" when index 0
    // is "<A20>", so a letter has 51 midpoints, and the eight letters A to H give 8 * 51 = 408
    // names.
    const auto curvallo = TakeList(CCurve_ListResources(lib, kKindCurvallo));
    ASSERT_EQ(curvallo.size(), 408u);
    EXPECT_EQ(curvallo.front(), "<A20>");
    EXPECT_EQ(curvallo[50], "<A70>");
    EXPECT_EQ(curvallo.back(), "<H70>");
    // A null library is answered with a null list.
    EXPECT_EQ(CCurve_ListResources(nullptr, kKindAnyDGC), nullptr);
    CCurve_Exit(lib);
}

TEST_F(CurveListTest, MissingReferenceFolderListsNothing)
{
    Touch("a.dgc");
    // The folder is removed before the library starts, so the library never sees it.
    fs::remove_all(root_ + "/refdgc");
    CCurve_TLib *lib = CCurve_InitWithRootDir(root_.c_str());
    ASSERT_NE(lib, nullptr);
    // A missing folder yields a null list but no error, so a caller has to tell "nothing there"
    // from a failure by the last error, not by the pointer.
    EXPECT_EQ(CCurve_ListResources(lib, kKindReference), nullptr);
    EXPECT_EQ(CCurve_GetLastError(lib), 0);
    EXPECT_EQ(TakeList(CCurve_ListResources(lib, kKindAnyDGC)), std::vector<std::string>{"a.dgc"});
    CCurve_Exit(lib);
}

} // namespace
