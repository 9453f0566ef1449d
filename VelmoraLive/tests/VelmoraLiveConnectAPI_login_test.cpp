// Login and logout of the connect API against the loopback service.
#include "VelmoraLiveConnectAPI.h"

#include "VelmoraLiveCache.h"
#include "cloud_test_fixture.h"

namespace {

class LoginTest : public qxtest::CloudTest {};

// The answers of the service and the login's result, error line and session.
TEST_F(LoginTest, ResultsTable) {
  struct Case {
    const char* user;
    const char* password;
    const char* faults;
    int32_t result;
    const char* errorLine;  // "" for none
    int requests;           // requests the service received (a failed one is tried twice)
  };
  const Case cases[] = {
      {"alice", "secret", "[]", 0, "", 2},
      {"alice", "wrong", "[]", -5, "Wrong ID or password", 2},
      {"alice", "secret", "[{\"op\": \"list\", \"kind\": \"error\", \"code\": 4}]", -2, "Password change required", 2},
      {"alice", "secret", "[{\"op\": \"list\", \"kind\": \"error\", \"code\": 5}]", -3, "Registration not approved", 2},
      {"alice", "secret", "[{\"op\": \"list\", \"kind\": \"error\", \"code\": 6}]", -4, "User locked out", 2},
      {"alice", "secret", "[{\"op\": \"list\", \"kind\": \"error\", \"code\": 7}]", -5, "Wrong ID or password", 2},
      {"alice", "secret", "[{\"op\": \"list\", \"kind\": \"error\", \"code\": 11}]", 0, "", 2},
      {"alice", "secret", "[{\"op\": \"list\", \"kind\": \"error\", \"code\": 12}]", -1, "Initialization error 12", 2},
      {"alice", "secret", "[{\"op\": \"list\", \"kind\": \"status\", \"code\": 404}]", -6, "", 3},
      {"alice", "secret", "[{\"op\": \"list\", \"kind\": \"short\"}]", -6, "", 3},
      {"alice", "secret", "[{\"op\": \"list\", \"kind\": \"huge\"}]", -6, "", 3},
      {"carol", "pw", "[]", -8, "Account not activated yet", 1},
      {"alice", "secret", "[{\"op\": \"details\", \"kind\": \"status\", \"code\": 404}]", -9, "No connection to server",
       2},
      {"alice", "", "[]", -5, "", 0},
      {"", "secret", "[]", -5, "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + "/" + c.password + " " + c.faults);
    ASSERT_TRUE(server.Configure(qxtest::ServiceJson(qxtest::StandardLibraries(), c.faults)));
    server.ClearRequests();
    qxtest::CollectedLog().clear();
    EXPECT_EQ(Login(c.user, c.password), c.result);
    EXPECT_EQ(VelmoraLive_GetLoginCount(), c.result == 0 ? 1 : 0);
    if (*c.errorLine) {
      EXPECT_TRUE(qxtest::ErrorLogged(c.errorLine));
    } else {
      for (const auto& l : qxtest::CollectedLog()) EXPECT_NE(l.kind, 1) << l.text;
    }
    EXPECT_EQ(int(server.Requests().size()), c.requests);
    // Neither the password nor its digest reaches the log.
    for (const auto& l : qxtest::CollectedLog()) {
      if (*c.password) {
        EXPECT_EQ(l.text.find(c.password), std::string::npos) << l.text;
      }
      EXPECT_EQ(l.text.find("Xr4ilOzQ4PCOq3aQ0qbuaQ"), std::string::npos) << l.text;
    }
    VelmoraLive_End();
  }
}

TEST_F(LoginTest, RepeatedLoginNestsWithoutRequests) {
  ASSERT_EQ(Login(), 0);
  server.ClearRequests();
  EXPECT_EQ(Login(), 0);
  EXPECT_EQ(VelmoraLive_GetLoginCount(), 2);
  EXPECT_TRUE(server.Requests().empty());
  VelmoraLive_End();
  EXPECT_EQ(VelmoraLive_GetLoginCount(), 1);
  EXPECT_GT(VelmoraLive_Get_NumberOfLibraries(), 0);
  VelmoraLive_End();
  EXPECT_EQ(VelmoraLive_GetLoginCount(), 0);
  EXPECT_EQ(VelmoraLive_Get_NumberOfLibraries(), 0);
  EXPECT_EQ(VelmoraLive_End(), 0);
}

TEST_F(LoginTest, ForcedOrChangedLoginStartsAnew) {
  ASSERT_EQ(Login(), 0);
  server.ClearRequests();
  EXPECT_EQ(Login("alice", "secret", true), 0);
  EXPECT_EQ(VelmoraLive_GetLoginCount(), 1);
  EXPECT_EQ(server.Requests().size(), 2u);
  server.ClearRequests();
  EXPECT_EQ(Login("alice", "other"), -5);  // another password: the open session is closed first
  EXPECT_EQ(VelmoraLive_GetLoginCount(), 0);
  EXPECT_EQ(server.Requests().size(), 2u);
}

TEST_F(LoginTest, FirstUserIsRecordedAndASwitchIsReported) {
  ASSERT_EQ(Login(), 0);
  std::string user;
  ASSERT_EQ(Cache_Get_LastUsed_UserId(user), 0);
  EXPECT_EQ(user, "alice");
  VelmoraLive_End();
  ::setenv("VELMORALIVE_DEBUG", "1", 1);
  VelmoraLive_SetLogCallback(&qxtest::CollectLog);
  EXPECT_EQ(Login("bob", "hunter2"), -7);
  EXPECT_EQ(VelmoraLive_GetLoginCount(), 1);
  EXPECT_TRUE(qxtest::AnyLogLineHolds("User switch (\"alice\"->\"bob\"): cache should be cleared"));
  std::string stored;
  std::vector<std::string> names, ids;
  std::vector<int32_t> versions;
  ASSERT_EQ(Cache_Read_Cachefile(store, stored, names, ids, versions), 0);
  EXPECT_EQ(stored, "alice");
}

// The same settings on a colour database in another place log in anew; a login that fails after
// the open session was closed gives back the library the client held before it; an empty
// password is refused before anything changes.
TEST_F(LoginTest, AnotherDataFolderLogsInAnewAndAFailureGivesTheLibraryBack) {
  struct ElsewhereStore : qxtest::TreeStore {
    using TreeStore::TreeStore;
    std::string GetCmsDataPath() const override { return TreeStore::GetCmsDataPath() + "/elsewhere"; }
  };
  TCMSLibraryHandle h;
  TCMS_GetLibrary(h);
  auto elsewhere = std::make_shared<ElsewhereStore>(h);
  auto init = [&](VelmoraLive::LibraryHandle library, const char* password) {
    return VelmoraLive_Init(std::move(library), "alice", password, server.baseUrl().c_str(), "QKV-CBVNEW", "", 0, "",
                            "", false, false);
  };
  ASSERT_EQ(Login(), 0);
  server.ClearRequests();
  EXPECT_EQ(init(elsewhere, "secret"), 0);
  EXPECT_EQ(server.Requests().size(), 2u);  // details and palette listing again
  EXPECT_EQ(VelmoraLive_GetLoginCount(), 1);
  EXPECT_EQ(VelmoraLive::State().library.get(), elsewhere.get());
  // Refused before the open session is looked at: session and library stay.
  server.ClearRequests();
  EXPECT_EQ(init(store, ""), -5);
  EXPECT_TRUE(server.Requests().empty());
  EXPECT_EQ(VelmoraLive_GetLoginCount(), 1);
  EXPECT_EQ(VelmoraLive::State().library.get(), elsewhere.get());
  // Another password closes the open session; the failed login gives the former library back.
  EXPECT_EQ(init(store, "wrong"), -5);
  EXPECT_EQ(VelmoraLive_GetLoginCount(), 0);
  EXPECT_EQ(VelmoraLive::State().library.get(), elsewhere.get());
}

TEST_F(LoginTest, OverLongTextsAreRefusedNotCut) {
  const std::string longUser(256, 'u');
  EXPECT_EQ(Login(longUser.c_str(), "secret"), -5);
  EXPECT_TRUE(server.Requests().empty());
  const std::string longProxy(300, 'p');
  EXPECT_EQ(VelmoraLive_Init(store, "alice", "secret", server.baseUrl().c_str(), "QKV-CBVNEW", longProxy.c_str(), 0, "",
                             "", false, false),
            -6);
  EXPECT_TRUE(server.Requests().empty());
}

TEST_F(LoginTest, DefaultMachineIdentifierAndStandardFields) {
  ASSERT_EQ(Login(), 0);
  const auto requests = server.Requests();
  ASSERT_FALSE(requests.empty());
  EXPECT_NE(requests[0].find("ApplicationID=QKV-CBVNEW&MachineID=5b07e2c9,0d3a86f4&Password=Xr4ilOzQ4PCOq3aQ0qbuaQ=="
                             "&UserID=alice"),
            std::string::npos)
      << requests[0];
}

}  // namespace
