// The cloud suite's procedures: login codes, status lamp and texts, library states, sync codes.
#include "VelmoraLIVESuite.h"

#include <cstdlib>
#include <cstring>

#include "VelmoraLiveCache.h"
#include "cloud_test_fixture.h"

namespace {

namespace Suite = VelmoraLIVESuite;
using qxtest::Library;
using qxtest::ServiceJson;
using qxtest::StandardLibraries;

VelmoraLive::LibraryHandle g_library;
bool g_kernelStarts = true;
int g_bookListClears = 0;
std::vector<std::pair<int32_t, std::string>> g_calls;
int32_t g_stopOnProgress = 0;
int g_kernelStartCalls = 0;

int32_t Relay(int32_t kind, int32_t value, const char* text) {
  g_calls.push_back({kind, text});
  (void)value;
  return kind == 0 ? g_stopOnProgress : 0;
}

class SuiteTest : public qxtest::CloudTest {
 protected:
  void SetUp() override {
    qxtest::CloudTest::SetUp();
    g_library = store;
    g_kernelStarts = true;
    g_bookListClears = 0;
    g_calls.clear();
    g_stopOnProgress = 0;
    Suite::KernelHooks hooks;
    hooks.startKernel = [] {
      ++g_kernelStartCalls;
      return g_kernelStarts;
    };
    hooks.processLibrary = [] { return g_library; };
    hooks.clearBookLists = [] { ++g_bookListClears; };
    Suite::SetKernelHooks(hooks);
    Suite::Logout();
  }
  void TearDown() override {
    Suite::Logout();
    Suite::SetKernelHooks({});
    g_library.reset();
    qxtest::CloudTest::TearDown();
  }
  int32_t SuiteLogin(const char* user = "alice", const char* password = "secret") {
    int32_t r1 = -1, r2 = -1;
    return Suite::Login(user, password, server.baseUrl().c_str(), &r1, &r2, nullptr, 0, nullptr, nullptr);
  }
  struct Lamp {
    int32_t code, lamp;
    std::string shortText, longText;
  };
  Lamp Status(int32_t useCached = 0) {
    char s[256], l[256];
    Lamp lamp;
    lamp.code = Suite::GetConnectionStatusText(s, sizeof s, l, sizeof l, &lamp.lamp, useCached);
    lamp.shortText = s;
    lamp.longText = l;
    return lamp;
  }
};

TEST_F(SuiteTest, LoginCodes) {
  EXPECT_EQ(Suite::Login("alice", "secret", "", nullptr, nullptr, nullptr, 0, nullptr, nullptr), 5);
  EXPECT_EQ(Suite::Login(nullptr, "secret", "https://x", nullptr, nullptr, nullptr, 0, nullptr, nullptr), 5);
  EXPECT_TRUE(server.Requests().empty());
  g_kernelStarts = false;
  EXPECT_EQ(SuiteLogin(), 16);
  g_kernelStarts = true;
  EXPECT_EQ(SuiteLogin("alice", "wrong"), 5);
  EXPECT_EQ(SuiteLogin(), 0);
  Suite::Logout();
  EXPECT_EQ(SuiteLogin("bob", "hunter2"), 1);  // another user than the last one
  Suite::Logout();
  server.ClearRequests();
  // Not activated for the first application: asked once more with the second one.
  EXPECT_EQ(SuiteLogin("carol", "pw"), 11);
  EXPECT_EQ(CountRequests("ApplicationID=QKV-CBVNEW"), 1);
  EXPECT_EQ(CountRequests("ApplicationID=QKV-CBKNEW"), 1);
  Suite::Logout();
  // Activated for the second application only: the second call logs in.
  ASSERT_TRUE(server.Configure(
      ServiceJson(StandardLibraries(), "[{\"op\": \"details\", \"kind\": \"error\", \"code\": 13, \"times\": 1}]")));
  server.ClearRequests();
  EXPECT_EQ(SuiteLogin(), 0);
  EXPECT_EQ(CountRequests("/3/User/DetailsXML\""), 2);
  EXPECT_EQ(CountRequests("ApplicationID=QKV-CBKNEW"), 2);  // its details and its palette listing
  EXPECT_EQ(VelmoraLive_GetLoginCount(), 1);
  Suite::Logout();
  // The second call gets no answer: the code of the first one stays.
  ASSERT_TRUE(server.Configure(ServiceJson(StandardLibraries(),
                                           "[{\"op\": \"details\", \"kind\": \"error\", \"code\": 13, \"times\": 1}, "
                                           "{\"op\": \"details\", \"kind\": \"status\", \"code\": 404}]")));
  server.ClearRequests();
  EXPECT_EQ(SuiteLogin(), 11);
  EXPECT_EQ(CountRequests("ApplicationID=QKV-CBVNEW"), 1);
  EXPECT_EQ(CountRequests("ApplicationID=QKV-CBKNEW"), 2);  // tried twice on the one server
  EXPECT_EQ(VelmoraLive_GetLoginCount(), 0);
}

TEST_F(SuiteTest, LampAndTexts) {
  ASSERT_EQ(SuiteLogin(), 0);
  // Nothing downloaded yet: libraries are offered, none up to date.
  Lamp l = Status();
  EXPECT_EQ(l.code, 7);
  EXPECT_EQ(l.lamp, 1);
  EXPECT_EQ(l.shortText, "Update required");
  ASSERT_EQ(Suite::SyncAllLibraries(nullptr), 0);
  l = Status();
  EXPECT_EQ(l.code, 0);
  EXPECT_EQ(l.lamp, 0);
  EXPECT_EQ(l.shortText, "Connection OK");
  EXPECT_EQ(l.longText, "VelmoraLIVE Libraries are up to date.");
  // A newer revision: the list is fetched again only after the suite forgot it.
  ASSERT_TRUE(server.Configure(ServiceJson(StandardLibraries(6, 2))));
  server.ClearRequests();
  EXPECT_EQ(Status(1).code, 0);  // the cached list
  EXPECT_EQ(CountRequests("ListXML"), 0);
  VelmoraLive_ClearStatusList();
  l = Status();
  EXPECT_EQ(l.code, 7);
  EXPECT_EQ(l.lamp, 1);
  EXPECT_EQ(CountRequests("ListXML"), 1);
  Status();  // within the same second or the next: no new request
  EXPECT_LE(CountRequests("ListXML"), 2);
  // No library cached and none offered.
  ASSERT_EQ(Suite::ClearCache(), 0);
  ASSERT_TRUE(server.Configure(ServiceJson("")));
  VelmoraLive_ClearStatusList();
  l = Status();
  EXPECT_EQ(l.code, 9);
  EXPECT_EQ(l.lamp, 2);
  EXPECT_EQ(l.shortText, "No libraries");
  // Without a session and with cached libraries, all of them not available.
  ASSERT_EQ(Cache_Write_Cachefile(store, "alice", {"Alpha Coated"}, {"a1"}, {5}), 0);
  Suite::Logout();
  // The process's own database (the kernel's) holds them while the client holds none, as in a
  // host run after a synchronisation in another process.
  ASSERT_FALSE(VelmoraLive::State().library);
  VelmoraLive_ClearStatusList();
  l = Status();
  EXPECT_EQ(l.code, 16);
  EXPECT_EQ(l.shortText, "No connection");
  VelmoraLive_ClearStatusList();
  VelmoraLive::State().library = store;
  l = Status();
  EXPECT_EQ(l.code, 16);
  EXPECT_EQ(l.lamp, 2);
  EXPECT_EQ(l.shortText, "No connection");
  // Buffers are filled to their size at most.
  char small[5];
  char tiny[1];
  int32_t lamp = -1;
  Suite::GetConnectionStatusText(small, sizeof small, tiny, sizeof tiny, &lamp, 1);
  EXPECT_STREQ(small, "No c");
  EXPECT_STREQ(tiny, "");
}

// Only the login starts the kernel: the status procedures, called for the lamps before anyone
// logged in, look at what the process holds and start nothing.
TEST_F(SuiteTest, StatusProceduresStartNoKernel) {
  ASSERT_EQ(Cache_Write_Cachefile(store, "alice", {"Alpha Coated"}, {"a1"}, {5}), 0);
  g_library.reset();  // no colour database open in the process yet
  g_kernelStartCalls = 0;
  VelmoraLive_ClearStatusList();
  EXPECT_EQ(Status().code, 9);
  int32_t state = -1;
  VelmoraLive_ClearStatusList();
  EXPECT_EQ(Suite::GetStatus(&state), 9);
  char name[64];
  VelmoraLive_ClearStatusList();
  EXPECT_EQ(Suite::GetLibrarySyncStatus(0, name, sizeof name), 10);
  EXPECT_EQ(g_kernelStartCalls, 0);
  // Once the process's database is open (a login started the kernel), its cached libraries
  // count as not available.
  g_library = store;
  VelmoraLive_ClearStatusList();
  EXPECT_EQ(Status().code, 16);
  EXPECT_EQ(g_kernelStartCalls, 0);
}

TEST_F(SuiteTest, LibrarySyncStatusByIndex) {
  ASSERT_EQ(SuiteLogin(), 0);
  ASSERT_EQ(Cache_Write_Cachefile(store, "alice", {"Alpha Coated", "Gamma Film"}, {"a1", "g1"}, {4, 1}), 0);
  ASSERT_TRUE(server.Configure(ServiceJson(StandardLibraries() + ", " + Library("d1", "Delta", 1, "gamma.cxf", 2))));
  char name[64];
  EXPECT_EQ(Suite::GetLibrarySyncStatus(0, name, sizeof name), 7);
  EXPECT_STREQ(name, "Alpha Coated");
  EXPECT_EQ(Suite::GetLibrarySyncStatus(1, name, sizeof name), 9);
  EXPECT_STREQ(name, "Gamma Film");
  EXPECT_EQ(Suite::GetLibrarySyncStatus(2, name, sizeof name), 8);
  EXPECT_EQ(Suite::GetLibrarySyncStatus(3, name, sizeof name), 9);
  EXPECT_STREQ(name, "Delta");
  EXPECT_EQ(Suite::GetLibrarySyncStatus(4, name, sizeof name), 10);
  EXPECT_EQ(Suite::GetLibrarySyncStatus(-1, name, sizeof name), 10);
  int32_t state = -1;
  EXPECT_EQ(Suite::GetStatus(&state), 0);
  EXPECT_EQ(state, 2);
}

TEST_F(SuiteTest, SyncCodesAndRelays) {
  ASSERT_EQ(SuiteLogin(), 0);
  Suite::ConnectDiagnostics(true);
  ASSERT_NE(std::getenv("VELMORALIVE_DEBUG"), nullptr);
  EXPECT_STREQ(std::getenv("VELMORALIVE_DEBUG"), "3");
  ASSERT_EQ(Suite::SyncOneLibrary("Alpha Coated", &Relay), 0);
  EXPECT_GE(g_bookListClears, 1);
  bool progress = false, log = false;
  for (const auto& [kind, text] : g_calls) {
    progress |= kind == 0;
    log |= kind == 1 && text.find("API - VelmoraLive_SyncOneLibrary(Alpha Coated)") != std::string::npos;
  }
  EXPECT_TRUE(progress);
  EXPECT_TRUE(log);
  ASSERT_TRUE(server.Configure(
      ServiceJson(StandardLibraries(), "[{\"op\": \"colordata\", \"kind\": \"error\", \"code\": 11}]")));
  g_calls.clear();
  EXPECT_EQ(Suite::SyncOneLibrary("Alpha Coated", &Relay), 14);
  bool error = false;
  for (const auto& [kind, text] : g_calls) error |= kind == 2 && text.find("error 11") != std::string::npos;
  EXPECT_TRUE(error);
  ASSERT_TRUE(server.Configure(
      ServiceJson(StandardLibraries(), "[{\"op\": \"colordata\", \"kind\": \"status\", \"code\": 404}]")));
  EXPECT_EQ(Suite::SyncOneLibrary("Alpha Coated", nullptr), 15);
  ASSERT_TRUE(server.Configure(ServiceJson(StandardLibraries())));
  g_stopOnProgress = 1;
  EXPECT_EQ(Suite::SyncAllLibraries(&Relay), 16);
  g_stopOnProgress = 0;
  EXPECT_EQ(Suite::SyncAllLibraries(&Relay), 0);
  EXPECT_EQ(Suite::SyncOneLibrary(nullptr, nullptr), 16);
  VelmoraLive_SetLogCallback(&qxtest::CollectLog);
}

TEST(SuiteBlockTest, SlotsInOrder) {
  void* slots[Suite::kProcedureCount];
  Suite::FillProcedureBlock(slots);
  EXPECT_EQ(slots[0], reinterpret_cast<void*>(&Suite::Login));
  EXPECT_EQ(slots[2], nullptr);
  EXPECT_EQ(slots[8], reinterpret_cast<void*>(&Suite::GetConnectionStatusText));
}

}  // namespace
