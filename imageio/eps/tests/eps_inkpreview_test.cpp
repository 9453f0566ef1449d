// Ink previews from custom-colour comments: which comment each ink takes, the values it
// reads, and the report of values that differ from a process colour's book values.
#include <eps/eps_inkpreview.h>

#include <reuse/lwq_messages.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<std::string> g_reports;
void Collect(const char* line) { g_reports.emplace_back(line); }

struct Reports {
  Reports() {
    g_reports.clear();
    old = LWQ_SetMessageSinks({nullptr, [](const char*) {}, &Collect});
  }
  ~Reports() { LWQ_SetMessageSinks(old); }
  LWQ_TMessageSinks old;
};

ACQ_TInkInfo Inks(const std::vector<const char*>& names) {
  ACQ_TInkInfo info(static_cast<QX_TUInt16>(names.size()), 8);
  for (std::size_t i = 0; i < names.size(); ++i) info.inks[i].name = QX_TString(names[i]);
  return info;
}

TEST(EpsInkPreview, EachInkTakesTheCommentThatNamesIt) {
  ACQ_TInkInfo info = Inks({"Orange", "green", "Gold"});
  EPS_SetInkPreviews({"%%RGBCustomColor: 0.2 0.7 0.1 (Green)", "%%CMYKCustomColor: 0 0.6 0.9 0 (Orange)",
                      "%CreoSpotColor: (Gold) 0.1 0.2 0.8 0.05"},
                     info);
  // "Green" reads as the display colour green, the name the ink carries.
  ASSERT_TRUE(info.inks[0].preview && info.inks[1].preview && info.inks[2].preview);
  EXPECT_EQ(info.inks[0].preview->type, 11);
  EXPECT_EQ(info.inks[0].preview->values, (std::vector<double>{0, 0.6, 0.9, 0}));
  EXPECT_EQ(info.inks[1].preview->type, 10);
  EXPECT_EQ(info.inks[1].preview->values, (std::vector<double>{0.2, 0.7, 0.1}));
  EXPECT_EQ(info.inks[2].preview->type, 11);
  EXPECT_EQ(info.inks[2].preview->values, (std::vector<double>{0.1, 0.2, 0.8, 0.05}));
  // A comment naming no ink changes nothing.
  ACQ_TInkInfo other = Inks({"Silver"});
  EPS_SetInkPreviews({"%%CMYKCustomColor: 0 0.6 0.9 0 (Orange)"}, other);
  EXPECT_FALSE(other.inks[0].preview);
}

TEST(EpsInkPreview, AProcessColourThatDiffersFromItsBookIsReported) {
  const Reports reports;
  ACQ_TInkInfo info = Inks({"cyan"});
  EPS_SetInkPreviews({"%%CMYKCustomColor: 0.9 0 0 0 (Cyan)"}, info);
  ASSERT_TRUE(info.inks[0].preview);
  EXPECT_EQ(info.inks[0].preview->values, (std::vector<double>{0.9, 0, 0, 0}));
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_NE(g_reports[0].find("EPS: Different preview values detected for ink \"cyan\"."), std::string::npos);
  struct Case {
    double book, file;
    bool reported;
  };
  for (const Case& c : {Case{0.70, 0.64, true}, Case{0.68, 0.64, false}}) {
    g_reports.clear();
    ACQ_TInkPreview file(11);
    file.values = {c.file, 0, 0, 0};
    const double book[4] = {c.book, 0, 0, 0};
    EPS_CheckInkPreview("x", "process", 11, 4, book, file);
    EXPECT_EQ(g_reports.size(), c.reported ? 1u : 0u) << c.book;
  }
  g_reports.clear();
  ACQ_TInkPreview hsv(14);
  const double none[4] = {0, 0, 0, 0};
  EPS_CheckInkPreview("185", "wqz1000c", 14, 3, none, hsv);
  ASSERT_EQ(g_reports.size(), 1u);
  EXPECT_NE(g_reports[0].find("Hsv preview values detected for wqz1000c ink \"VELMORA 185 C\""), std::string::npos);
}

TEST(EpsInkPreview, NamesMatchByteForByteOrBothOutsideAscii) {
  EXPECT_TRUE(EPS_InkNamesMatch("Orange", "Orange"));
  EXPECT_FALSE(EPS_InkNamesMatch("Orange", "orange"));
  EXPECT_FALSE(EPS_InkNamesMatch("Orange", "Orang"));
  EXPECT_TRUE(EPS_InkNamesMatch("Gr\xc3\xbcn", "Gr\xfc\xfcn"));
  double v[4] = {9, 9, 9, 9};
  EXPECT_EQ(EPS_ProcessInkValues("Orange", v), 1);
  EXPECT_EQ(v[0], 9);
  EXPECT_EQ(EPS_ProcessInkValues("magenta", v), 0);
  EXPECT_EQ(v[1], 1);
  EXPECT_EQ(v[0], 0);
}

}  // namespace
