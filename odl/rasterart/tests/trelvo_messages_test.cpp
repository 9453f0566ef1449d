// The channel mapping's message centre and diagnostics link inside the in-process host, with
// stand-ins of the two outside suites.
#include "rasterart/trelvo_messages.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "odlpai_test_support.h"
#include "zrw_ktwdiag.h"
#include "zrw_messagecenter.h"
#include "zrw_suites.h"

namespace {

std::vector<std::string> gLines;

// The fixed answers tie the log together: Register gives client 12, which must come back in the
// group and post lines, and OpenGroup gives group 3, which must come back in the close line. The
// suite is static because AddSuite receives its address and the host may use it after the test's
// body has ended.
VornMessageCenterSuite& Centre() {
  static VornMessageCenterSuite s{};
  s.Register = [](const char* id, const char* name, const char* description) -> ASInt32 {
    gLines.push_back(std::string("register ") + id + " | " + name + " | " + description);
    return 12;
  };
  s.OpenGroup = [](ASInt32 client, const char* title, const char* shortTitle) -> ASInt32 {
    gLines.push_back("group " + std::to_string(client) + " " + title + " | " + shortTitle);
    return 3;
  };
  s.CloseGroup = [](ASInt32 group) -> ASErr {
    gLines.push_back("close " + std::to_string(group));
    return kNoErr;
  };
  s.PostMessage = [](ASInt32 client, ASInt32 level, const char* message, const char* detail) -> ASInt32 {
    gLines.push_back("post " + std::to_string(client) + " " + std::to_string(level) + " " + message + " | " + detail);
    return 1;
  };
  s.HandOverArt = [](AIArtHandle art) -> ASErr {
    // Logs just whether a handle came. A report made with a null art is expected to skip this
    // call, so "no art" appears in none of the expected lines.
    gLines.push_back(art ? "art" : "no art");
    return kNoErr;
  };
  return s;
}

KTWDiagSuite& Diagnostics() {
  static KTWDiagSuite s{[](const char* module, const char* level, const char* text) {
    gLines.push_back(std::string("diag ") + module + " " + level + " " + text);
  }};
  return s;
}

}  // namespace

TEST(TrelvoMessages, SilentWithoutTheOutsideSuites) {
  StartHostDocument({}, {kSPSuitesSuite});
  TrelvoSuite_ResetMessageCenter();
  const void* present = nullptr;
  // Asks the host whether the suite is already published, since a suite added by an earlier test
  // stays in the process and the silent case could then not be shown. A successful acquire is
  // paired with a release before skipping.
  if (sSPBasicSuite->AcquireSuite(kVornMessageCenterSuite, kVornMessageCenterSuiteVersion, &present) == kNoErr) {
    sSPBasicSuite->ReleaseSuite(kVornMessageCenterSuite, kVornMessageCenterSuiteVersion);
    GTEST_SKIP() << "an earlier test of this process published the message centre";
  }
  gLines.clear();
  TrelvoSuite_InitMessageCenter();
  EXPECT_FALSE(TrelvoHasMessageCenter());
  EXPECT_EQ(TrelvoOpenMessageGroup("Mapping"), 0);
  TrelvoReportError(nullptr, "Raster image could not be mapped.", nullptr);
  TrelvoDiagnostic("odlairast", "Error", "nothing");
  EXPECT_TRUE(gLines.empty());
}

TEST(TrelvoMessages, RegistersPostsAndHandsOverTheArt) {
  qxhost::Document& doc = StartHostDocument({}, {kSPSuitesSuite});
  TrelvoSuite_ResetMessageCenter();
  ASSERT_EQ(sSPSuitesSuite->AddSuite(nullptr, nullptr, kVornMessageCenterSuite, kVornMessageCenterSuiteVersion, 1,
                                     &Centre(), nullptr),
            kNoErr);
  ASSERT_EQ(sSPSuitesSuite->AddSuite(nullptr, nullptr, kKTWDiagSuite, kKTWDiagSuiteVersion, 1, &Diagnostics(), nullptr),
            kNoErr);
  gLines.clear();
  TrelvoSuite_InitMessageCenter();
  // A second registration would add a second "register" line and break the count of nine below.
  TrelvoSuite_InitMessageCenter();  // once registered, the link stays
  EXPECT_TRUE(TrelvoHasMessageCenter());
  EXPECT_EQ(TrelvoMessageClient(), 12);
  qxhost::Art& art = doc.addRect(*doc.layers[0]->group, 0, 10, 10, 0);
  const int32_t group = TrelvoOpenMessageGroup("Ink conversion");
  TrelvoPostMessage(kTrelvoWarning, "Cannot map the image because it is locked",
                    "Cannot map the image because it is locked", reinterpret_cast<AIArtHandle>(&art));
  TrelvoCloseMessageGroup(group);
  // The format takes one text; other conversions are shown as written.
  TrelvoReportError(reinterpret_cast<AIArtHandle>(&art), "Image %s: 100%d mapped", "photo.tif");
  const std::string longText(2000, 'x');
  TrelvoReportError(nullptr, "%s", longText.c_str());
  TrelvoDiagnostic("odlairast", "Error", "raster failed");
  // One register, one group, a post with its art, one close, a second post with its art, the long
  // post without art, and one diagnostic: 1 + 1 + 2 + 1 + 2 + 1 + 1 = 9. It is an ASSERT because
  // the lines below index the log.
  ASSERT_EQ(gLines.size(), 9u);
  EXPECT_EQ(gLines[0], std::string("register ") + kTrelvoMessageCenterClient +
                           " | Channel Mapping | Illustrator Channel Mapping Plugin");
  EXPECT_EQ(gLines[1], "group 12 Ink conversion | Ink conversion");
  EXPECT_EQ(gLines[2],
            "post 12 4 Cannot map the image because it is locked | Cannot map the image because it is locked");
  EXPECT_EQ(gLines[3], "art");
  EXPECT_EQ(gLines[4], "close 3");
  EXPECT_EQ(gLines[5], "post 12 7 Image photo.tif: 100%d mapped | Image photo.tif: 100%d mapped");
  EXPECT_EQ(gLines[6], "art");
  // At most 1023 characters.
  EXPECT_EQ(gLines[7], "post 12 7 " + std::string(1023, 'x') + " | " + std::string(1023, 'x'));
  EXPECT_EQ(gLines[8], "diag odlairast Error raster failed");
  TrelvoSuite_ResetMessageCenter();
}
