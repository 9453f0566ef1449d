// The catalogue calls: paths, operation words and filters.
#include "CatalogueRestMethods.h"

#include <functional>

#include "cloud_test_fixture.h"

namespace {

using namespace VelmoraLive;

constexpr const char* kAfterApp = "ApplicationID=QKV-CBVNEW&";
constexpr const char* kTail = "MachineID=m1&Password=Xr4ilOzQ4PCOq3aQ0qbuaQ==&UserID=alice";

class CatalogueTest : public qxtest::CloudTest {
 protected:
  void SetUp() override {
    qxtest::CloudTest::SetUp();
    session = std::make_unique<Session>("alice", "secret", "QKV-CBVNEW", "m1", 3,
                                        std::vector<ServerEntry>{{server.baseUrl(), 0}});
  }
  std::unique_ptr<Session> session;
};

TEST_F(CatalogueTest, PathsAndFilters) {
  struct Case {
    const char* what;
    std::function<bool(Session*, std::string&)> call;
    const char* path;    // "" when nothing may be sent
    const char* before;  // fields between ApplicationID and MachineID
    const char* after;   // fields after UserID
  };
  const Case cases[] = {
      {"brand owners", [](Session* s, std::string& a) { return ListBrandOwnerRestMethod(s).List(0, a); },
       "/3/BrandOwner/ListXML/", "", ""},
      {"brand owner by id", [](Session* s, std::string& a) { return ListBrandOwnerRestMethod(s).List(1, "bo 7", a); },
       "/3/BrandOwner/ListJSON/bo%207", "", ""},
      {"finish json for -1", [](Session* s, std::string& a) { return ListFinishRestMethod(s).List(-1, a); },
       "/3/Finish/ListJSON/", "", ""},
      {"colour specifications",
       [](Session* s, std::string& a) { return ListColorSpecificationRestMethod(s).List(0, a); },
       "/3/ColorSpecification/ListXML/", "", ""},
      {"printing conditions", [](Session* s, std::string& a) { return ListPrintingConditionRestMethod(s).List(0, a); },
       "/3/PrintingCondition/ListXML/", "", ""},
      {"workflows", [](Session* s, std::string& a) { return ListWorkflowRestMethod(s).List(0, a); },
       "/3/Workflow/ListXML/", "", ""},
      {"substrates", [](Session* s, std::string& a) { return ListSubstrateRestMethod(s).List(0, a); },
       "/3/Substrate/ListXML/", "", ""},
      {"working standards", [](Session* s, std::string& a) { return ListWorkingStandardRestMethod(s).List(0, a); },
       "/3/WorkingStandard/ListXML/", "", ""},
      {"palette condition code stands for the group",
       [](Session* s, std::string& a) {
         ListPaletteConditionRestMethod m(s);
         m.dsConditionCode = "DS";
         m.finishOID = "F";
         m.includePreRelease = true;
         return m.List(0, a);
       },
       "/3/PaletteCondition/ListXML/", "DSConditionCode=DS&IncludePreRelease=1&", ""},
      {"palette condition refusal",
       [](Session* s, std::string& a) {
         ListPaletteConditionRestMethod m(s);
         m.dsConditionCode = m.substrateOID = m.workflowOID = m.finishOID = m.printingConditionOID = "x";
         return m.List(0, a);
       },
       "", "", ""},
      {"dependent-standard conditions",
       [](Session* s, std::string& a) {
         ListDependentStandardConditionRestMethod m(s);
         m.substrateOID = "S";
         m.workflowOID = "W";
         m.finishOID = "F";
         m.printingConditionOID = "P";
         return m.List(1, std::string(25, 'i'), a);
       },
       "/3/DependentStandardCondition/ListJSON/iiiiiiiiiiiiiiiiiiiiiiiii", "FinishOID=F&",
       "&PrintingConditionOID=P&SubstrateOID=S&UserID=alice&WorkflowOID=W"},
      {"identifier too long for the path",
       [](Session* s, std::string& a) {
         return ListDependentStandardConditionRestMethod(s).List(1, std::string(26, 'i'), a);
       },
       "", "", ""},
      {"dependent standards as CxF3",
       [](Session* s, std::string& a) {
         ListDependentStandardRestMethod m(s);
         m.drawdown = true;
         return m.List(2, a);
       },
       "/3/DependentStandard/ListCXF/", "Drawdown=1&", ""},
      {"dependent standards, format 3 refused",
       [](Session* s, std::string& a) { return ListDependentStandardRestMethod(s).List(3, a); }, "", "", ""},
      {"master standards with both flags",
       [](Session* s, std::string& a) {
         ListMasterStandardRestMethod m(s);
         m.listLibraryRevisions = m.includePreRelease = true;
         return m.List(1, a);
       },
       "/3/MasterStandard/ListJSON/", "IncludePreRelease=1&ListLibraryRevisions=1&", ""},
      {"user record", [](Session* s, std::string& a) { return ListUserRestMethod(s).List(0, a); },
       "/3/User/DetailsXML/", "", ""},
      {"user record json", [](Session* s, std::string& a) { return ListUserRestMethod(s).List(5, a); },
       "/3/User/DetailsJSON/", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    server.ClearRequests();
    std::string answer = "untouched";
    const bool ok = c.call(session.get(), answer);
    const auto [path, body] = LastRequest();
    EXPECT_EQ(path, c.path);
    if (!*c.path) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(answer, "untouched");
      continue;
    }
    EXPECT_TRUE(ok);
    EXPECT_NE(answer, "untouched");
    std::string expected = std::string(kAfterApp) + c.before + kTail;
    if (*c.after) {
      // Fields sorted after MachineID or Password sit in their places.
      expected = std::string(kAfterApp) + c.before + "MachineID=m1&Password=Xr4ilOzQ4PCOq3aQ0qbuaQ==" + c.after;
    }
    EXPECT_EQ(body, expected);
  }
}

}  // namespace
