// The suite table against the suites and positions the plug-ins rely on (data/suite_positions.txt).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "qxhost/ai_suite_table.h"
#include "qxhost/host.h"

namespace {

// One data line of the position file: a quoted suite name, a version, then optionally a slot and a
// function name. A slot of -1 means that the line asks for the suite alone; an empty fn means that
// the slot's name is not checked.
struct Expect {
  std::string suite;
  int version;
  int slot;
  std::string fn;
  int line;
};

std::vector<Expect> readPositions() {
  std::ifstream in(QX_HOST_SUITE_DATA);
  std::vector<Expect> v;
  std::string line;
  int n = 0;
  while (std::getline(in, line)) {
    // Skipped lines count too, so e.line is the number in the data file that SCOPED_TRACE reports
    // on a failure.
    ++n;
    if (line.empty() || line[0] != '"') continue;
    auto q = line.find('"', 1);
    Expect e{line.substr(1, q - 1), 0, -1, "", n};
    std::istringstream rest(line.substr(q + 1));
    rest >> e.version;
    // Text that is no number would leave 0 here, a real slot, hence the reset to -1. The stream
    // stays failed, so the next read leaves fn empty.
    if (!(rest >> e.slot)) e.slot = -1;
    rest >> e.fn;
    v.push_back(e);
  }
  return v;
}

// Name and version must both match; the result points into the host's own table, and null means
// that the pair is not listed.
const QXSuiteInfo* info(const std::string& name, int version) {
  for (int i = 0; i < kQXHostSuiteCount; ++i)
    if (name == kQXHostSuites[i].name && version == kQXHostSuites[i].version) return &kQXHostSuites[i];
  return nullptr;
}

TEST(SuiteTable, EverySuiteAndPositionThePluginsUseExists) {
  auto expects = readPositions();
  // Without a minimum, a data file that cannot be opened would give no lines, and the loop would
  // pass with nothing checked.
  ASSERT_GT(expects.size(), 300u);
  for (auto& e : expects) {
    SCOPED_TRACE("suite_positions.txt:" + std::to_string(e.line));
    const QXSuiteInfo* s = info(e.suite, e.version);
    ASSERT_NE(s, nullptr) << e.suite << " " << e.version;
    EXPECT_NE(qxhost::Host::instance().findSuite(e.suite, e.version), nullptr);
    if (e.slot < 0) continue;
    EXPECT_LT(e.slot, s->slotCount);
    if (e.fn.empty()) continue;
    // A slot can lie within slotCount and have no entry in named; at then stays null and the test
    // fails below.
    const char* at = nullptr;
    for (int i = 0; i < s->namedCount; ++i)
      if (s->named[i].slot == e.slot) at = s->named[i].name;
    ASSERT_NE(at, nullptr) << e.suite << " slot " << e.slot << " should be " << e.fn;
    EXPECT_EQ(std::string(at), e.fn);
  }
}

TEST(SuiteTable, EachVersionOnceAndNoFunctionNameTwice) {
  std::set<std::pair<std::string, int>> seen;
  for (int i = 0; i < kQXHostSuiteCount; ++i) {
    EXPECT_TRUE(seen.insert({kQXHostSuites[i].name, kQXHostSuites[i].version}).second) << kQXHostSuites[i].name;
    // A new set for each table entry: a function name may come back in another suite or version,
    // but not twice in one.
    std::set<std::string> fns;
    for (int k = 0; k < kQXHostSuites[i].namedCount; ++k)
      EXPECT_TRUE(fns.insert(kQXHostSuites[i].named[k].name).second);
  }
}

TEST(SuiteTable, AFurtherVersionAnswersAsTheVersionItCopies) {
  auto& host = qxhost::Host::instance();
  auto* v4 = static_cast<const AIFilePathSuite*>(host.findSuite(kAIFilePathSuite, 4));
  auto* v5 = static_cast<const AIFilePathSuite*>(host.findSuite(kAIFilePathSuite, 5));
  ASSERT_NE(v4, nullptr);
  ASSERT_NE(v4, v5) << "each version has a block of its own";
  ai::FilePath p(std::string("/a"));
  ASSERT_EQ(v4->AddComponent(p, ai::UnicodeString("b")), kNoErr);
  EXPECT_EQ(p.utf8(), "/a/b");
}

// The block is read as a plain array of function pointers, so a slot number is the array index.
// The slots tried here hold a function that returns an error and not null, so a plug-in calling
// one gets an answer.
TEST(SuiteTable, SlotsNoRoadNeedsAnswerNotImplemented) {
  auto& host = qxhost::Host::instance();
  // A reserved slot of an inert suite, and a named function this host does not provide.
  auto* action = static_cast<const SPReservedProc*>(host.findSuite("AI Action Manager Suite", 5));
  ASSERT_NE(action, nullptr);
  EXPECT_EQ(action[64](), kNotImplementedErr);
  auto* ate = static_cast<const SPReservedProc*>(host.findSuite("ATE Story Suite", 1));
  ASSERT_NE(ate, nullptr);
  EXPECT_EQ(ate[0](), kNotImplementedErr);
  // A reserved slot between the colour settings' functions.
  auto* conversion = static_cast<const SPReservedProc*>(
      host.findSuite(kOverrideAIColorConversionSuite, kOverrideAIColorConversionSuiteVersion));
  ASSERT_NE(conversion, nullptr);
  EXPECT_EQ(conversion[4](), kNotImplementedErr);
  // A named function whose answer is not a result code answers "no".
  auto* user = static_cast<const AIUserSuite*>(host.findSuite(kAIUserSuite, kAIUserSuiteVersion));
  EXPECT_EQ(user->GetUIScaleFactor(), 1.0);
}

// The profiles of the colour settings: a kind the settings name gives its profile, held until
// released; other kinds have none.
TEST(SuiteTable, ProfilesOfTheColourSettings) {
  auto& host = qxhost::Host::instance();
  qxhost::HostSettings s;
  s.colorProfiles[2] = "Coated Working Space";
  host.configure(s);
  auto* conversion = static_cast<const OverrideAIColorConversionSuite*>(
      host.findSuite(kOverrideAIColorConversionSuite, kOverrideAIColorConversionSuiteVersion));
  ASSERT_NE(conversion, nullptr);
  void* profile = nullptr;
  EXPECT_EQ(conversion->GetProfileOfKind(1, &profile), kAINotFoundErr);
  EXPECT_EQ(profile, nullptr);
  ASSERT_EQ(conversion->GetProfileOfKind(2, &profile), kNoErr);
  ai::UnicodeString name;
  ASSERT_EQ(conversion->GetProfileName(profile, name), kNoErr);
  EXPECT_EQ(name.as_UTF8(), "Coated Working Space");
  EXPECT_EQ(conversion->ReleaseProfile(profile), kNoErr);
  // The single reference went with the first release, so the handle is unknown from here on and
  // both calls refuse it.
  EXPECT_EQ(conversion->ReleaseProfile(profile), kBadParameterErr);
  EXPECT_EQ(conversion->GetProfileName(profile, name), kBadParameterErr);
  EXPECT_EQ(conversion->GetProfileOfKind(2, nullptr), kBadParameterErr);
  // The host is one instance shared by the tests, so the profile name set above must not stay
  // behind.
  host.configure(qxhost::HostSettings{});
}

TEST(SuiteTable, AcquireNeedsTheExactVersionAndGivesEveryoneTheSameWritableBlock) {
  SPBasicSuite* basic = qxhost::Host::instance().basicSuite();
  const void* a = nullptr;
  const void* b = nullptr;
  EXPECT_EQ(basic->AcquireSuite(kAISwatchLibrariesSuite, 6, &a), kNoErr);
  EXPECT_EQ(basic->AcquireSuite(kAISwatchLibrariesSuite, 6, &b), kNoErr);
  EXPECT_EQ(a, b);
  EXPECT_EQ(basic->AcquireSuite(kAISwatchLibrariesSuite, 5, &b), kSPSuiteNotFoundError);
  EXPECT_EQ(basic->AcquireSuite("AI No Such Suite", 1, &b), kSPSuiteNotFoundError);
  // A plug-in replaces slot 11 and keeps the old function; the host calls through the block.
  auto* libs = static_cast<AISwatchLibrariesSuite*>(const_cast<void*>(a));
  // The block is shared by whoever acquired it, so the old pointer must go back before the test
  // ends; otherwise later callers would get this lambda's answer.
  auto old = libs->FindStandardBookColor;
  libs->FindStandardBookColor = [](const ai::UnicodeString&, AICustomColor* c) -> AIBoolean {
    c->kind = kCustomFourColor;
    return true;
  };
  AICustomColor c{};
  EXPECT_TRUE(static_cast<const AISwatchLibrariesSuite*>(a)->FindStandardBookColor(ai::UnicodeString("x"), &c));
  libs->FindStandardBookColor = old;
  EXPECT_FALSE(libs->FindStandardBookColor(ai::UnicodeString("x"), &c));
  EXPECT_EQ(basic->ReleaseSuite(kAISwatchLibrariesSuite, 6), kNoErr);
}

}  // namespace
