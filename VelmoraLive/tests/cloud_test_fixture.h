// Shared fixture of the cloud client's tests: a loopback service of its own (own work folder,
// CA and port), the real colour database on a copy of the test colour tree in a temporary
// folder, the client's log collected, and the client's process-wide state reset between tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ClientState.h"
#include "VelmoraLiveConnectAPI.h"
#include "VelmoraLiveLog.h"
#include "cloud_server.h"
#include "CmsInkBookStore.h"
#include "platform/http/http.h"
#include "platform/os/os.h"
#include "reuse/reuse_error.h"
#include "tcms_base.h"
#include "tlibrary.h"

namespace qxtest {

inline std::string MakeTempFolder(const char* tag) {
  std::string t = std::string(QX_TEST_TMP_DIR) + "/" + tag + "XXXXXX";
  return ::mkdtemp(t.data()) ? t : std::string();
}

// What a test reads back of a stored book.
struct StoredBook {
  std::string title;
  int kind = 0;  // 1 a classic book, 2 a book of the CxF3 import
  bool writeProtected = false;
  std::vector<std::string> inks;
  std::vector<double> labs;  // three values per ink
};

// The real ink-book store on a fresh copy of the test colour tree ("<folder>/cms"), with the
// database started on it; the books of the copied tree are set aside so that tests see the books
// they made. The import count and the refused flush stand for a look at, and a failing disk
// under, the database: every other call runs the store as it is.
class TreeStore : public VelmoraLive::CmsInkBookStore {
 public:
  using CmsInkBookStore::CmsInkBookStore;
  int32_t ImportCxF3(const char* text, std::size_t size, int32_t kind, char* bookName) override {
    ++imports;
    return CmsInkBookStore::ImportCxF3(text, size, kind, bookName);
  }
  int32_t TIDB_FlushBookAs(const char* source, const char* newId, const char* title) override {
    return failFlush ? -2 : CmsInkBookStore::TIDB_FlushBookAs(source, newId, title);
  }
  int32_t TIDB_FlushBookAsWriteProtected(const char* source, const char* newId, const char* title) override {
    return failFlush ? -2 : CmsInkBookStore::TIDB_FlushBookAsWriteProtected(source, newId, title);
  }
  int32_t TIDB_ReplaceBookWriteProtected(const char* source, const char* newId, const char* title) override {
    return failFlush ? -2 : CmsInkBookStore::TIDB_ReplaceBookWriteProtected(source, newId, title);
  }
  std::string CacheFilePath() const { return GetCmsDataPath() + "/w/velmoraLIVE/VelmoraLiveCache.res"; }
  // Every stored book a test made, sorted.
  std::vector<std::string> AllBooks() {
    std::vector<std::string> out;
    for (const std::string& b : TIDB_BookNames(0))
      if (std::find(treeBooks.begin(), treeBooks.end(), b) == treeBooks.end()) out.push_back(b);
    std::sort(out.begin(), out.end());
    return out;
  }
  bool ReadBook(const std::string& id, StoredBook& out) {
    if (!TIDB_BookExists(id.c_str())) return false;
    StoredBook b;
    char title[256] = {};
    if (TCMSLibrary::TIDB_GetBookDisplayName(Library(), id.c_str(), title) != 0) return false;
    b.title = title;
    const auto imported = TIDB_BookNames(2);
    b.kind = std::find(imported.begin(), imported.end(), id) != imported.end() ? 2 : 1;
    b.writeProtected = TCMSLibrary::TIDB_BookIsWriteProtected(Library(), id.c_str());
    if (!TIDB_Inks(id.c_str(), b.inks, b.labs)) return false;
    out = std::move(b);
    return true;
  }
  std::vector<std::string> treeBooks;  // the books of the copied tree
  bool failFlush = false;
  int imports = 0;
};

// Copies the test colour tree to "<folder>/cms" and starts the database on it.
inline std::shared_ptr<TreeStore> OpenTreeStore(const std::string& folder) {
  namespace fs = std::filesystem;
  const std::string root = folder + "/cms";
  std::error_code ec;
  fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive, ec);
  if (ec || TCMS_InitCMSRootDirSpec(root.c_str()) != 0) return nullptr;
  TCMSLibraryHandle h;
  TCMS_GetLibrary(h);
  auto store = std::make_shared<TreeStore>(h);
  store->treeBooks = store->TIDB_BookNames(0);
  return store;
}

inline void CloseTreeStore() {
  while (TCMS_IsInitialized()) TCMS_Exit();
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
    ASSERT_TRUE(server.Start(folder + "/service", ::qx_test::Join(QX_TESTDATA_DIR, "/cloud"), &error)) << error;
    qxhttp::SetExtraCaFile(server.caFile());
    ASSERT_TRUE(server.Configure(ServiceJson(StandardLibraries())));
    store = OpenTreeStore(folder);
    ASSERT_TRUE(store);
  }
  void TearDown() override {
    while (VelmoraLive_GetLoginCount() > 0) VelmoraLive_End();
    VelmoraLive::State() = VelmoraLive::ClientState();
    VelmoraLive_SetLogCallback(nullptr);
    store.reset();
    CloseTreeStore();
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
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
  std::shared_ptr<TreeStore> store;
};

}  // namespace qxtest
