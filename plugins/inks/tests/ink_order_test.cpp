// The ink order commands of the panel run on the document ink list through "QD Ink Suite":
// reversing, the stored process-ink order, sorting by lightness with the host's colour
// conversion, and one pair of list notifications per command.
#include <string>
#include <vector>

#include "InkOrder.h"
#include "ZRInkSuiteImp.h"
#include "ink_fixture.h"

namespace {

// The host's notifier suite with its Notify counted (the host stands outside the plug-in).
std::vector<std::string>* gNotified = nullptr;
AINotifierSuite gCounting{};
AIErr CountingNotify(const char* type, void* data);
AINotifierSuite* gHostNotifier = nullptr;
AIErr CountingNotify(const char* type, void* data) {
  if (gNotified && type) gNotified->emplace_back(type);
  return gHostNotifier->Notify(type, data);
}

class InkOrder : public InkDocument {
 protected:
  void SetUp() override {
    InkDocument::SetUp();
    ZR_TInkSuiteImp::Fill(suite);
    gHostNotifier = sAINotifierSuite;
    gCounting = *sAINotifierSuite;
    gCounting.Notify = &CountingNotify;
    sAINotifierSuite = &gCounting;
    gNotified = &notified;
    suite.SetDefaultCMYKPositions(0, 0, 1, 2, 3);
  }
  void TearDown() override {
    suite.SetDefaultCMYKPositions(0, 0, 1, 2, 3);
    sAINotifierSuite = gHostNotifier;
    gNotified = nullptr;
    InkDocument::TearDown();
  }
  // Inks by name: "Process ..." as the process ink, "T:" a technical ink, "-" not in use,
  // "L:<name>" a spot ink of that Lab lightness, "N:" an ink whose colour kind has no lightness.
  void Make(std::initializer_list<const char*> names) {
    for (const char* spec : names) {
      std::string s = spec;
      bool used = true, technical = false;
      double lab = -1;
      AIColor colour{};
      colour.kind = kNoneColor;
      if (s[0] == '-') used = false, s = s.substr(1);
      if (s.rfind("T:", 0) == 0) technical = true, s = s.substr(2);
      if (s.rfind("L", 0) == 0 && s.find(':') != std::string::npos) {
        lab = std::stod(s.substr(1, s.find(':') - 1));
        s = s.substr(s.find(':') + 1);
      }
      if (s.rfind("N:", 0) == 0) {
        s = s.substr(2);
        colour.kind = kPattern;
      } else if (ZRProcessIndex(s.c_str()) >= 0) {
        colour = ZRUnitProcessColor(ZRProcessIndex(s.c_str()));
      } else if (lab >= 0) {
        AICustomColor cc{};
        cc.kind = kCustomLabColor;
        cc.c.lab = {static_cast<AIReal>(lab), 0, 0};
        cc.flags = kCustomSpotColor;
        qxhost::CustomColor& made = doc->addCustomColor(s, cc);
        colour.kind = kCustomColor;
        colour.c.c.color = reinterpret_cast<AICustomColorHandle>(&made);
      } else {
        colour = Spot(s.c_str());
      }
      ZRBaseInk t;
      t.SetName(s.c_str());
      t.SetColor(colour);
      ZRBaseInk* made = DocumentInkList().AddInk(t, true, false);
      made->SetType(technical ? kZRInkTechnical : kZRInkNormal);
      made->SetInUse(used);
      // The list places new process inks itself; the test wants the order given.
      DocumentInkList().MoveInk(nullptr, made, false);
    }
    notified.clear();
  }
  std::vector<std::string> Order() {
    std::vector<std::string> names;
    DocumentInkList().Rewind();
    ZRBaseInk* ink = nullptr;
    while (DocumentInkList().Next(&ink)) names.push_back(std::string(ink->IsInUse() ? "" : "-") + ink->GetName());
    return names;
  }
  int OneNotificationPair() const {
    return notified == std::vector<std::string>{"QD Inks Will Update", "QD Inks Updated"} ? 1 : 0;
  }
  ZR_InkSuite suite{};
  std::vector<std::string> notified;
};

using Names = std::vector<std::string>;

TEST_F(InkOrder, ReverseTurnsTheUsedInksAroundWithOneNotificationPair) {
  Make({"Process Cyan", "-Unused", "Gold", "Silver", "Process Black"});
  ReverseInkOrder(&suite);
  EXPECT_EQ(Order(), (Names{"Process Black", "Silver", "Gold", "Process Cyan", "-Unused"}));
  EXPECT_EQ(OneNotificationPair(), 1);
  ReverseInkOrder(&suite);
  EXPECT_EQ(Order(), (Names{"Process Cyan", "Gold", "Silver", "Process Black", "-Unused"}));
}

TEST_F(InkOrder, ASingleUsedInkChangesNothingAndSendsNothing) {
  Make({"Gold", "-Process Cyan", "-Silver"});
  const Names before = Order();
  ReverseInkOrder(&suite);
  RestoreDefaultCMYKOrder(&suite);
  SortInksByLightness(&suite, false);
  SortInksByLightness(&suite, true);
  EXPECT_EQ(Order(), before);
  EXPECT_TRUE(notified.empty());
}

TEST_F(InkOrder, SaveStoresTheBlockPositionAndRanks) {
  struct Case {
    std::initializer_list<const char*> inks;
    ASInt32 block, c, m, y, k;
  };
  for (const Case& t :
       {Case{{"Gold", "Process Cyan", "Process Black"}, 1, 0, 2, 3, 1},
        Case{{"Process Yellow", "Gold", "Silver", "Process Magenta"}, 0, 2, 1, 0, 3},
        Case{
            {"Gold", "Silver", "Process Black", "Process Cyan", "Process Magenta", "Process Yellow"}, 2, 1, 2, 3, 0}}) {
    DocumentInkList().Clear();
    Make(t.inks);
    SaveDefaultCMYKOrder(&suite);
    ASInt32 block = -7, c = -7, m = -7, y = -7, k = -7;
    suite.GetDefaultCMYKPositions(&block, &c, &m, &y, &k);
    EXPECT_EQ(block != 0, t.block != 0);
    EXPECT_EQ((std::vector<ASInt32>{c, m, y, k}), (std::vector<ASInt32>{t.c, t.m, t.y, t.k}));
    EXPECT_TRUE(notified.empty()) << "saving moves nothing";
  }
  // No process ink in use: nothing is stored.
  suite.SetDefaultCMYKPositions(0, 0, 1, 2, 3);
  DocumentInkList().Clear();
  Make({"Gold", "-Process Cyan"});
  SaveDefaultCMYKOrder(&suite);
  ASInt32 block = -7, c = -7, m = -7, y = -7, k = -7;
  suite.GetDefaultCMYKPositions(&block, &c, &m, &y, &k);
  EXPECT_EQ((std::vector<ASInt32>{block, c, m, y, k}), (std::vector<ASInt32>{0, 0, 1, 2, 3}));
}

TEST_F(InkOrder, RestorePutsTheProcessInksFirstOrLastInRankOrder) {
  // Nothing stored: cyan, magenta, yellow, black at the top.
  Make({"Gold", "Process Black", "Silver", "Process Magenta", "Process Cyan", "-Process Yellow"});
  RestoreDefaultCMYKOrder(&suite);
  EXPECT_EQ(Order(), (Names{"Process Cyan", "Process Magenta", "Process Black", "Gold", "Silver", "-Process Yellow"}));
  EXPECT_EQ(OneNotificationPair(), 1);
  // Stored behind the others, black first.
  suite.SetDefaultCMYKPositions(1, 1, 2, 3, 0);
  notified.clear();
  RestoreDefaultCMYKOrder(&suite);
  EXPECT_EQ(Order(), (Names{"Gold", "Silver", "Process Black", "Process Cyan", "Process Magenta", "-Process Yellow"}));
  EXPECT_EQ(OneNotificationPair(), 1);
  // Save and restore round-trip after another order.
  SaveDefaultCMYKOrder(&suite);
  ReverseInkOrder(&suite);
  RestoreDefaultCMYKOrder(&suite);
  EXPECT_EQ(Order(), (Names{"Silver", "Gold", "Process Black", "Process Cyan", "Process Magenta", "-Process Yellow"}));
}

TEST_F(InkOrder, SortByLightnessThroughTheHostsConversion) {
  Make({"Process Black", "L20:Dark", "Process Yellow", "L60:Middle", "N:Pattern", "T:L95:Cutting"});
  EXPECT_GT(GetInkSortLightness(&suite, RefOf(DocumentInkList().Find("Process Yellow"))),
            GetInkSortLightness(&suite, RefOf(DocumentInkList().Find("Process Black"))));
  EXPECT_EQ(GetInkSortLightness(&suite, RefOf(DocumentInkList().Find("Pattern"))), 0.0);
  EXPECT_DOUBLE_EQ(GetInkSortLightness(&suite, RefOf(DocumentInkList().Find("Middle"))), 60.0);
  // The host's pure black and the colour without lightness both count as 0: either may come
  // first of the two.
  auto tiedPairAt = [this](size_t at) {
    Names o = Order();
    return Names{o[at], o[at + 1]} == Names{"Process Black", "Pattern"} ||
           Names{o[at], o[at + 1]} == Names{"Pattern", "Process Black"};
  };
  SortInksByLightness(&suite, false);
  // Lightest first; the colour without lightness last; the technical ink behind every other.
  Names o = Order();
  EXPECT_EQ((Names{o[0], o[1], o[2]}), (Names{"Process Yellow", "Middle", "Dark"}));
  EXPECT_TRUE(tiedPairAt(3));
  EXPECT_EQ(o[5], "Cutting");
  EXPECT_EQ(OneNotificationPair(), 1);
  notified.clear();
  SortInksByLightness(&suite, true);
  o = Order();
  EXPECT_TRUE(tiedPairAt(0));
  EXPECT_EQ((Names{o[2], o[3], o[4], o[5]}), (Names{"Dark", "Middle", "Process Yellow", "Cutting"}));
  EXPECT_EQ(OneNotificationPair(), 1);
}

TEST_F(InkOrder, CommandsInsideASuspendedBatchSendNothing) {
  Make({"Gold", "Silver", "Process Cyan"});
  ASBoolean was = suite.SetInkNotificationsSuspended(true);
  ReverseInkOrder(&suite);
  EXPECT_TRUE(suite.SetInkNotificationsSuspended(was));
  EXPECT_EQ(Order(), (Names{"Process Cyan", "Silver", "Gold"}));
  EXPECT_TRUE(notified.empty());
}

// A user who cancels the scan of an update keeps the list as it was, and the panel, told that
// the list would update, is told that the update is over.
TEST_F(InkOrder, ACancelledUpdateKeepsTheListAndClosesItsNotificationPair) {
  AIColor cyan = Cmyk(1, 0, 0, 0);
  AIColor gold = Spot("Gold");
  for (int i = 0; i < 5; ++i) Path(nullptr, &cyan, &gold);
  ASSERT_EQ(suite.UpdateInkList(nullptr, false, false), kNoErr);
  const Names before = Order();
  notified.clear();
  qxhost::HostSettings s;
  s.cancelProgressAfter = 2;
  qxhost::Host::instance().configure(s);
  EXPECT_EQ(suite.UpdateInkList(nullptr, false, false), AIErr(QXFourCC("STOP")));
  qxhost::Host::instance().configure(qxhost::HostSettings{});
  EXPECT_EQ(OneNotificationPair(), 1);
  EXPECT_EQ(Order(), before);
}

// An ink that stops being technical: one that already stands among the other inks stays where it
// is; a spot ink goes behind the nearest non-technical ink in front of it; a process ink joins
// the process inks.
TEST_F(InkOrder, AnInkLeavingTheTechnicalGroupKeepsOrJoinsItsKind) {
  Make({"T:Gold", "Silver", "T:Copper"});
  ZR_InkRef gold = RefOf(DocumentInkList().Find("Gold"));
  ASSERT_EQ(suite.SetInkPropertiesEx(gold, kZRInkNormal, -1, -999, nullptr, 1), kNoErr);
  EXPECT_EQ(Order(), (Names{"Gold", "Silver", "Copper"})) << "Silver stands after it: nothing moves";
  DocumentInkList().Clear();
  Make({"Process Cyan", "Gold", "Silver", "T:Tin", "T:Lead"});
  ASSERT_EQ(suite.SetInkPropertiesEx(RefOf(DocumentInkList().Find("Lead")), kZRInkNormal, -1, -999, nullptr, 1),
            kNoErr);
  EXPECT_EQ(Order(), (Names{"Process Cyan", "Gold", "Silver", "Lead", "Tin"}));
  DocumentInkList().Clear();
  Make({"Process Cyan", "Gold", "Silver", "T:Process Black"});
  ASSERT_EQ(
      suite.SetInkPropertiesEx(RefOf(DocumentInkList().Find("Process Black")), kZRInkNormal, -1, -999, nullptr, 1),
      kNoErr);
  EXPECT_EQ(Order(), (Names{"Process Cyan", "Process Black", "Gold", "Silver"}));
}

}  // namespace
