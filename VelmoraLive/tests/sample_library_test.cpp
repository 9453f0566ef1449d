// The committed sample libraries: written by the sample writer (so they stay in step with it),
// readable CxF3 with both extension blocks.
#include "sample_library.h"

#include <gtest/gtest.h>

#include "cxf3_core.h"
#include "cxf3_qd.h"
#include "cxf3_sic.h"
#include "platform/os/os.h"

namespace {

TEST(SampleLibraryTest, CommittedFilesMatchTheWriterAndCarryBothBlocks) {
  struct Sample {
    const char* file;
    const char* name;
    int inks, revision;
    unsigned seed;
  };
  const Sample samples[] = {{"alpha.cxf", "Alpha Coated", 3, 5, 1},
                            {"beta.cxf", "Beta Uncoated", 2, 2, 2},
                            {"gamma.cxf", "Gamma Film", 2, 1, 3}};
  for (const Sample& s : samples) {
    SCOPED_TRACE(s.file);
    std::string committed;
    ASSERT_TRUE(qxos::ReadWholeFile(std::string(QX_TESTDATA_DIR) + "/cloud/" + s.file, committed, 64u << 20));
    EXPECT_EQ(qxtest::MakeSampleLibrary(s.name, s.inks, s.revision, s.seed), committed)
        << "regenerate with velmoralive_make_samples testdata/cloud";
    lmx::elmx_error code = -1;
    cc::CxF doc(cc::CxF::ConstructFromString, committed, &code);
    ASSERT_EQ(code, 0);
    EXPECT_EQ(doc.FindResources()->FindObjectCollection()->CountObject(), std::size_t(1 + 4 * s.inks));
    bool sic = false, qd = false;
    for (std::size_t i = 0; i < doc.FindCustomResources()->Size(); ++i) {
      const lmx::c_any_info& e = doc.FindCustomResources()->Get(i).GetElement();
      if (e.name == "sic:SpotInkCharacterisation") {
        sic::c_SpotInkCharacterisation block(sic::c_SpotInkCharacterisation::ConstructFromCaptured, e, &code);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(block.CountSpotInkCharacterisationSet(), std::size_t(s.inks));
        sic = true;
      }
      if (e.name == "qd:VelmoraLive") {
        qd::c_VelmoraLive block(qd::c_VelmoraLive::ConstructFromCaptured, e, &code);
        EXPECT_EQ(code, 0);
        EXPECT_EQ(block.GetQDLibrary().CountQDColor(), std::size_t(4 * s.inks));
        qd = true;
      }
    }
    EXPECT_TRUE(sic);
    EXPECT_TRUE(qd);
  }
}

}  // namespace
