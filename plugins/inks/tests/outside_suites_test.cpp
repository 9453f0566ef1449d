// The ink manager with the outside plug-ins installed (test doubles): job ink setups from the
// workflow server into the library table, the shared list of printing methods, messages.
#include "JobSetupTracker.h"
#include "LibraryMatch.h"
#include "PrintingMethods.h"
#include <memory>

#include "ink_fixture.h"
#include "outside_suites_double.h"

namespace {

class OutsidePlugins : public InkDocument {
 protected:
  void SetUp() override {
    InkDocument::SetUp();
    doubles::Install();
    ForgetOutsideSuites();
    ClearLibraryInkRecords();
    doubles::Messages().clear();
    doubles::SharedList().clear();
    doubles::SharedListResult() = kNoErr;
  }
  void TearDown() override {
    ClearLibraryInkRecords();
    ForgetOutsideSuites();
    InkDocument::TearDown();
  }
  doubles::Dict* Ink(const char* name, double angle = -1) {
    auto* d = new doubles::Dict;
    d->values["ColorName"].text = name;
    if (angle >= 0) {
      d->values["Angle"].number = angle;
      d->values["Angle"].isNumber = true;
    }
    kept.emplace_back(d);
    return d;
  }
  std::vector<std::unique_ptr<doubles::Dict>> kept;
};

TEST_F(OutsidePlugins, AJobInkSetupFillsTheLibraryTable) {
  doubles::Array inks;
  inks.items = {Ink("ALL", 15), Ink("Gold/2"), Ink("Gold", 45), Ink("Blue/2a")};
  doubles::Dict event;
  event.values["ID"].text = "";
  event.values["Operation"].text = "JobInksSet";
  event.values["JobInks"].array = doubles::Ref(&inks);
  JobSetupTracker tracker;
  ASSERT_TRUE(tracker.OnBrokerEvent(doubles::Ref(&event)));
  // No record under "all"; two under "gold", the first completed with the defaults' angle.
  ZRBaseInk gold;
  gold.SetName("Gold");
  gold.SetProcessOrSpot(1);
  gold.SetAngle(15);
  SetLibraryMatchingEnabled(true);
  UpdateInkLibraryMatch(gold);
  EXPECT_EQ(gold.GetMatchState(), 0u);
  gold.SetAngle(30);
  UpdateInkLibraryMatch(gold);
  EXPECT_EQ(gold.GetMatchState(), 1u);
  EXPECT_EQ(gold.GetMatchDetail(), 8u);
  ZRBaseInk blue;
  blue.SetName("Blue/2a");  // the suffix is no number: kept in the key
  blue.SetProcessOrSpot(1);
  blue.SetAngle(15);  // completed with the angle of "all"
  UpdateInkLibraryMatch(blue);
  EXPECT_EQ(blue.GetMatchState(), 0u);
  SetLibraryMatchingEnabled(false);
  // Another job's event changes nothing.
  event.values["ID"].text = "job 12";
  EXPECT_FALSE(tracker.OnBrokerEvent(doubles::Ref(&event)));
}

// A name ending in "/" loses it; another operation changes nothing; a matching event without a
// readable "JobInks" leaves the table emptied and is not taken.
TEST_F(OutsidePlugins, JobInkKeysAndEventsThatAreNotTaken) {
  doubles::Array inks;
  inks.items = {Ink("Blue/"), Ink("Red/12", 30)};
  doubles::Dict event;
  event.values["ID"].text = "";
  event.values["Operation"].text = "JobInksSet";
  event.values["JobInks"].array = doubles::Ref(&inks);
  JobSetupTracker tracker;
  ASSERT_TRUE(tracker.OnBrokerEvent(doubles::Ref(&event)));
  auto count = [](const char* key) {
    const LibraryInkRecordRange r = FindLibraryInkRecords(key);
    return std::distance(r.first, r.second);
  };
  EXPECT_EQ(count("blue"), 1);
  EXPECT_EQ(count("red"), 1);
  EXPECT_EQ(FindLibraryInkRecords("red").first->second.angle, 30);
  EXPECT_EQ(count("blue/"), 0);
  doubles::Dict other;
  other.values["ID"].text = "";
  other.values["Operation"].text = "JobInksCleared";
  EXPECT_FALSE(tracker.OnBrokerEvent(doubles::Ref(&other)));
  EXPECT_EQ(count("blue"), 1) << "another operation changes nothing";
  doubles::Dict noInks;
  noInks.values["ID"].text = "";
  noInks.values["Operation"].text = "JobInksSet";
  EXPECT_FALSE(tracker.OnBrokerEvent(doubles::Ref(&noInks)));
  EXPECT_EQ(count("blue"), 0) << "the table was emptied before the inks could not be read";
}

TEST_F(OutsidePlugins, PrintingMethodsGoToTheSharedListWhenItIsThere) {
  AddPrintingMethodText("Digital Flexo");
  EXPECT_EQ(doubles::SharedList(), std::vector<std::string>{"Digital Flexo"});
  EXPECT_EQ(LoadPrintingMethods(), std::vector<std::string>{"Digital Flexo"});
  // An unreachable list is reported through the message centre; 'NOCO' never is.
  doubles::SharedListResult() = QXFourCC("FAIL");
  LoadPrintingMethods();
  ASSERT_EQ(doubles::Messages().size(), 1u);
  EXPECT_EQ(doubles::Messages()[0].level, 4);
  EXPECT_EQ(doubles::Messages()[0].title, "Unable to load shared printing methods. Using local Preferences.");
  doubles::SharedListResult() = kKTWNotConnected;
  LoadPrintingMethods();
  EXPECT_EQ(doubles::Messages().size(), 1u);
}

// A message centre that registers no client counts as absent and is not held: the suite goes
// back to the host at once, and nothing is posted.
TEST_F(OutsidePlugins, AMessageCentreThatRegistersNoClientIsNotHeld) {
  qxhost::Host& host = qxhost::Host::instance();
  const int before = host.suiteAcquisitions(kVornMessageCenterSuite, kVornMessageCenterSuiteVersion);
  doubles::RegisteredClient() = 0;
  ASInt32 client = -1;
  EXPECT_EQ(GetMessageCenter(&client), nullptr);
  EXPECT_EQ(client, 0);
  doubles::RegisteredClient() = 7;
  EXPECT_EQ(host.suiteAcquisitions(kVornMessageCenterSuite, kVornMessageCenterSuiteVersion), before);
  EXPECT_EQ(GetMessageCenter(nullptr), nullptr) << "registration is tried once";
}

}  // namespace
