// Shared fixture of the cloud client's tests: a loopback service of its own (own work folder,
// CA and port), the colour-database double in a temporary folder, the client's log collected,
// and the client's process-wide state reset between tests.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <cstdlib>

#include "ClientState.h"
#include "VelmoraLiveConnectAPI.h"
#include "VelmoraLiveLog.h"
#include "cloud_server.h"
#include "folder_ink_book_store.h"
#include "platform/http/http.h"
#include "platform/os/os.h"
#include "reuse/reuse_error.h"

namespace qxtest {

inline std::string MakeTempFolder(const char* tag) {
  std::string t = std::string(QX_TEST_TMP_DIR) + "/" + tag + "XXXXXX";
  return ::mkdtemp(t.data()) ? t : std::string();
}

struct LogLine {
  int kind;
  std::string text;
};
inline std::vector<LogLine>& CollectedLog() {
  static std::vector<LogLine> lines;
  return lines;
}
inline void CollectLog(int32_t kind, const char* text) { CollectedLog().push_back({kind, text}); }
// True when an error line (kind 1) holds the text.
inline bool ErrorLogged(const std::string& part) {
  for (const LogLine& l : CollectedLog())
    if (l.kind == 1 && l.text.find(part) != std::string::npos) return true;
  return false;
}
inline bool AnyLogLineHolds(const std::string& part) {
  for (const LogLine& l : CollectedLog())
    if (l.text.find(part) != std::string::npos) return true;
  return false;
}

// The standard account and libraries of the tests: alice/secret; Alpha (a1, revision 5) and
// Beta (b1, revision 2) from the committed sample files.
inline std::string ServiceJson(const std::string& libraries, const std::string& faults = "[]") {
  return "{\"users\": {\"alice\": {\"password\": \"secret\"}, \"bob\": {\"password\": \"hunter2\"},"
         " \"carol\": {\"password\": \"pw\", \"state\": \"not_activated\"}},"
         " \"libraries\": [" +
         libraries + "], \"faults\": " + faults + "}";
}
inline std::string Library(const std::string& id, const std::string& name, int revision, const std::string& file,
                           int status = 1) {
  return "{\"id\": \"" + id + "\", \"name\": \"" + name + "\", \"revision\": " + std::to_string(revision) +
         ", \"status\": " + std::to_string(status) + ", \"file\": \"" + file + "\"}";
}
inline std::string StandardLibraries(int alphaRevision = 5, int betaRevision = 2) {
  return Library("a1", "Alpha Coated", alphaRevision, "alpha.cxf") + ", " +
         Library("b1", "Beta Uncoated", betaRevision, "beta.cxf");
}

class CloudTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ::unsetenv("VELMORALIVE_DEBUG");
    VelmoraLive::State() = VelmoraLive::ClientState();
    CollectedLog().clear();
    VelmoraLive_SetLogCallback(&CollectLog);
    reuse_set_error_mode(REUSE_ERRMODE_COLLECT);
    reuse_clear_errors();
    folder = MakeTempFolder("cloud");
    ASSERT_FALSE(folder.empty());
    std::string error;
    ASSERT_TRUE(server.Start(folder + "/service", QX_TESTDATA_DIR "/cloud", &error)) << error;
    qxhttp::SetExtraCaFile(server.caFile());
    ASSERT_TRUE(server.Configure(ServiceJson(StandardLibraries())));
    store = std::make_shared<FolderInkBookStore>(folder + "/cms");
  }
  void TearDown() override {
    while (VelmoraLive_GetLoginCount() > 0) VelmoraLive_End();
    VelmoraLive::State() = VelmoraLive::ClientState();
    VelmoraLive_SetLogCallback(nullptr);
  }
  int32_t Login(const char* user = "alice", const char* password = "secret", bool force = false) {
    return VelmoraLive_Init(store, user, password, server.baseUrl().c_str(), "QKV-CBVNEW", "", 0, "", "", false, force);
  }
  // Requests whose path holds the text.
  int CountRequests(const std::string& part) const {
    int n = 0;
    for (const std::string& r : server.Requests()) n += r.find(part) != std::string::npos;
    return n;
  }
  // Path and body of the last request the service received ({"", ""} when none).
  std::pair<std::string, std::string> LastRequest() const {
    const auto r = server.Requests();
    if (r.empty()) return {};
    auto field = [&](const std::string& name) {
      const std::string key = "\"" + name + "\": \"";
      const std::size_t a = r.back().find(key) + key.size();
      return r.back().substr(a, r.back().find('"', a) - a);
    };
    return {field("path"), field("body")};
  }
  std::string folder;
  CloudServer server;
  std::shared_ptr<FolderInkBookStore> store;
};

}  // namespace qxtest
