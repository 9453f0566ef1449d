// The library and palette calls: request paths and form fields.
#include "ListRestMethods.h"

#include <functional>

#include "cloud_test_fixture.h"

namespace {

using VelmoraLive::ListLibraryRestMethod;
using VelmoraLive::ListPaletteRestMethod;

constexpr const char* kStandard =
    "ApplicationID=QKV-CBVNEW&MachineID=m1&Password=Xr4ilOzQ4PCOq3aQ0qbuaQ==&UserID=alice";

class RestCallTest : public qxtest::CloudTest {
 protected:
  void SetUp() override {
    qxtest::CloudTest::SetUp();
    session = std::make_unique<VelmoraLive::Session>("alice", "secret", "QKV-CBVNEW", "m1", 3,
                                                     std::vector<VelmoraLive::ServerEntry>{{server.baseUrl(), 0}});
  }
  std::unique_ptr<VelmoraLive::Session> session;
};

TEST_F(RestCallTest, PaletteFormsAndPaths) {
  struct Case {
    const char* what;
    std::function<bool(ListPaletteRestMethod&, std::string&)> call;
    bool sent;
    const char* path;
    const char* body;  // with "{std}" for the four standard fields
  };
  const Case cases[] = {
      {"list, no filter", [](auto& m, auto& a) { return m.List(0, a); }, true, "/3/Palette/ListXML/", "{std}"},
      {"list json", [](auto& m, auto& a) { return m.List(-1, a); }, true, "/3/Palette/ListJSON/", "{std}"},
      {"blank filter is sent",
       [](auto& m, auto& a) {
         m.brandOwnerOID = " ";
         return m.List(0, a);
       },
       true, "/3/Palette/ListXML/", "ApplicationID=QKV-CBVNEW&BrandOwnerOID=%20&MachineID=m1&{pw}"},
      {"condition code stands for the group",
       [](auto& m, auto& a) {
         m.dsConditionCode = "DS1";
         m.substrateOID = "S1";
         return m.List(0, a);
       },
       true, "/3/Palette/ListXML/", "ApplicationID=QKV-CBVNEW&DSConditionCode=DS1&MachineID=m1&{pw}"},
      {"all five condition members refuse",
       [](auto& m, auto& a) {
         m.dsConditionCode = m.substrateOID = m.workflowOID = m.finishOID = m.printingConditionOID = "x";
         return m.List(0, a);
       },
       false, "", ""},
      {"four condition members are sent",
       [](auto& m, auto& a) {
         m.substrateOID = "S";
         m.workflowOID = "W";
         m.finishOID = "F";
         m.printingConditionOID = "P";
         return m.List(0, a);
       },
       true, "/3/Palette/ListXML/",
       "ApplicationID=QKV-CBVNEW&FinishOID=F&MachineID=m1&Password=Xr4ilOzQ4PCOq3aQ0qbuaQ==&"
       "PrintingConditionOID=P&SubstrateOID=S&UserID=alice&WorkflowOID=W"},
      {"working standard only for the list",
       [](auto& m, auto& a) {
         m.workingStandardOID = "WS";
         m.drawdown = true;
         return m.GetColorData("a1", a, 1);
       },
       true, "/3/Palette/ListCXFGZ/a1", "ApplicationID=QKV-CBVNEW&Drawdown=1&MachineID=m1&{pw}"},
      {"packing 2 and a number", [](auto& m, auto& a) { return m.GetColorData("a1", 12, a, 2); }, true,
       "/3/Palette/ListCXFZ/a1/12", "{std}"},
      {"packing 0 and number 0", [](auto& m, auto& a) { return m.GetColorData("a1", 0, a, 0); }, true,
       "/3/Palette/ListCXF/a1/0", "{std}"},
      {"identifier escaped as one segment", [](auto& m, auto& a) { return m.GetColorData("../x?y#z", a, 1); }, true,
       "/3/Palette/ListCXFGZ/..%2Fx%3Fy%23z", "{std}"},
      {"over-long path refused", [](auto& m, auto& a) { return m.GetColorData(std::string(60, 'i'), a, 1); }, false, "",
       ""},
      {"over-long number refused", [](auto& m, auto& a) { return m.GetColorData("a1", -123456, a, 1); }, false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.ClearRequests();
    ListPaletteRestMethod m(session.get());
    std::string answer = "untouched";
    c.call(m, answer);
    const auto [path, body] = LastRequest();
    if (!c.sent) {
      EXPECT_TRUE(path.empty());
      EXPECT_EQ(answer, "untouched");
      continue;
    }
    EXPECT_EQ(path, c.path);
    std::string expected = c.body;
    auto replace = [&](const std::string& key, const std::string& value) {
      for (std::size_t at; (at = expected.find(key)) != std::string::npos;) expected.replace(at, key.size(), value);
    };
    replace("{std}", kStandard);
    replace("{pw}", "Password=Xr4ilOzQ4PCOq3aQ0qbuaQ==&UserID=alice");
    EXPECT_EQ(body, expected);
  }
}

TEST_F(RestCallTest, LibraryCallFlagsAndAnswers) {
  ListLibraryRestMethod m(session.get());
  m.drawdown = true;
  m.includePreRelease = false;
  m.colorSpecification = "CS";
  std::string answer = "old text";
  ASSERT_TRUE(m.List(0, answer));
  EXPECT_NE(answer.find("<PaletteList>"), std::string::npos);
  auto [path, body] = LastRequest();
  EXPECT_EQ(path, "/3/Library/ListXML/");
  EXPECT_EQ(body,
            "ApplicationID=QKV-CBVNEW&ColorSpecification=CS&Drawdown=1&MachineID=m1&"
            "Password=Xr4ilOzQ4PCOq3aQ0qbuaQ==&UserID=alice");
  ASSERT_TRUE(m.GetColorData("b1", answer, 1));
  EXPECT_NE(answer.find("<FileURL>"), std::string::npos);
  EXPECT_EQ(LastRequest().first, "/3/Library/ListCXFGZ/b1");
  // A failed call leaves the answer as it was.
  ASSERT_TRUE(server.Configure(
      qxtest::ServiceJson(qxtest::StandardLibraries(), "[{\"op\": \"list\", \"kind\": \"status\", \"code\": 500}]")));
  answer = "kept";
  EXPECT_FALSE(m.List(0, answer));
  EXPECT_EQ(answer, "kept");
}

}  // namespace
