// Library list, sync state, download into ink books, synchronisation and cache clearing,
// against the loopback service; the ink books of the real colour database and the cache file
// are checked after every run.
#include "VelmoraLiveConnectAPI.h"

#include <zlib.h>

#include <algorithm>
#include <map>

#include "VelmoraLiveCache.h"
#include "cloud_test_fixture.h"

namespace {

using qxtest::Library;
using qxtest::ServiceJson;
using qxtest::StandardLibraries;

// One report of the progress callback; the text is copied because the callback receives only a
// pointer.
struct Progress {
  uint32_t percent;
  std::string text;
};
std::vector<Progress> g_progress;
// The callback stops at exactly this percentage. 1000 lies beyond any percentage, so by default
// nothing stops.
uint32_t g_stopAt = 1000;
// The report is recorded before the stop is decided, so the one that stops the run is in the list
// as well. A return of 1 asks the client to stop.
int32_t RecordProgress(uint32_t percent, const char* text) {
  g_progress.push_back({percent, text});
  return percent == g_stopAt ? 1 : 0;
}

class SyncTest : public qxtest::CloudTest {
 protected:
  void SetUp() override {
    qxtest::CloudTest::SetUp();
    // The callback is a plain function without a context argument, so its state is global and has
    // to be reset for each test.
    g_progress.clear();
    g_stopAt = 1000;
  }
  // Every book with its title, protection, ink count and inks (names and Lab values), and the
  // cache file's text.
  std::string Snapshot() {
    std::string s;
    for (const std::string& id : store->AllBooks()) {
      qxtest::StoredBook b;
      store->ReadBook(id, b);
      std::string inks;
      for (std::size_t i = 0; i < b.inks.size(); ++i) {
        char lab[96];
        // The Lab values lie in one flat list, three to an ink: ink 2 has its values at 6, 7 and
        // 8. Four decimals make the comparison independent of smaller differences.
        std::snprintf(lab, sizeof lab, "=%.4f/%.4f/%.4f;", b.labs[3 * i], b.labs[3 * i + 1], b.labs[3 * i + 2]);
        inks += b.inks[i] + lab;
      }
      // The inks go in as a hash to keep the text short. It covers their order as well, and needs
      // to be comparable only within one run of the program.
      s += id + "|" + b.title + "|" + (b.writeProtected ? "p" : "w") + "|" + std::to_string(b.inks.size()) + "|" +
           std::to_string(std::hash<std::string>()(inks)) + "\n";
    }
    // With the cache file's text added, one comparison shows that neither the books nor the cache
    // have changed.
    std::string cache;
    qxos::ReadWholeFile(store->CacheFilePath(), cache, 64u << 20);
    return s + cache;
  }
  struct Cached {
    std::string user;
    std::vector<std::string> names, ids;
    std::vector<int32_t> versions;
  };
  Cached ReadCache() {
    Cached c;
    Cache_Read_Cachefile(store, c.user, c.names, c.ids, c.versions);
    return c;
  }
  // The spot-ink names of a sample file.
  static std::vector<std::string> SpotInks(const std::string& file) {
    // This is a plain text search, not an XML parse: each name runs from behind the opening quote
    // to the next quote. An escaped character would stay escaped.
    std::string text;
    qxos::ReadWholeFile(::qx_test::Join(QX_TESTDATA_DIR, "/cloud/") + file, text, 64u << 20);
    std::vector<std::string> names;
    const std::string key = "SpotInkName=\"";
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, at + 1)) {
      const std::size_t start = at + key.size();
      names.push_back(text.substr(start, text.find('"', start) - start));
    }
    return names;
  }
  // The inks the colour database makes of a sample file, imported apart from the client.
  int32_t SampleInkCount(const std::string& file) {
    // The count depends on the file alone, so one import serves all tests. A failed import is not
    // remembered and would be tried again.
    static std::map<std::string, int32_t> counts;
    if (counts.count(file)) return counts[file];
    std::string text;
    char temp[256] = {};
    // Naming the class in the call runs CmsInkBookStore's own import and passes by any override in
    // the store's class.
    if (!qxos::ReadWholeFile(::qx_test::Join(QX_TESTDATA_DIR, "/cloud/") + file, text, 64u << 20) ||
        store->CmsInkBookStore::ImportCxF3(text.data(), text.size(), 2, temp) != 0)
      return -1;
    // The count is taken while the temporary book still exists; removing it afterwards keeps it
    // out of the book lists that tests compare.
    const int32_t n = store->TIDB_GetNumberOfInks(temp);
    store->TIDB_RemoveBook(temp);
    return counts[file] = n;
  }
  // A book the client stored from a sample file: its title, write protected, of the import's
  // kind, with the file's spot inks (that many) among the inks the database makes of the file.
  void ExpectBook(const std::string& id, const std::string& title, const std::string& file, std::size_t spotInks) {
    qxtest::StoredBook b;
    ASSERT_TRUE(store->ReadBook(id, b)) << id;
    EXPECT_EQ(b.title, title);
    EXPECT_TRUE(b.writeProtected);
    // 2 is also the kind passed to the import in SampleInkCount; a classic book of the tree has
    // kind 1.
    EXPECT_EQ(b.kind, 2);
    EXPECT_EQ(int32_t(b.inks.size()), SampleInkCount(file)) << id;
    const std::vector<std::string> spot = SpotInks(file);
    // This checks the sample itself: if the search found no names, the loop below would pass
    // without looking at anything.
    EXPECT_EQ(spot.size(), spotInks) << file;
    for (const std::string& ink : spot)
      EXPECT_NE(std::find(b.inks.begin(), b.inks.end(), ink), b.inks.end()) << id << ": " << ink;
  }
  // Logged in and synchronised once: books a1 (3 inks) and b1 (2 inks), cache a1 v5, b1 v2.
  void SyncOnce() {
    // A failed ASSERT leaves only this helper; the test that called it carries on.
    ASSERT_EQ(Login(), 0);
    ASSERT_EQ(VelmoraLive_SyncAllLibraries(nullptr), 0);
    ASSERT_EQ(store->AllBooks(), (std::vector<std::string>{"a1", "b1"}));
  }
};

TEST_F(SyncTest, LibraryListAndSyncState) {
  ASSERT_EQ(Login(), 0);
  std::vector<std::string> names, ids, created, modified;
  std::vector<int32_t> revisions, statuses;
  // All six lists are parallel: the same index describes the same library in each of them.
  ASSERT_EQ(VelmoraLive_Get_LibraryNamesAndIDs(names, ids, created, modified, revisions, statuses), 0);
  EXPECT_EQ(names, (std::vector<std::string>{"Alpha Coated", "Beta Uncoated"}));
  EXPECT_EQ(ids, (std::vector<std::string>{"a1", "b1"}));
  EXPECT_EQ(revisions, (std::vector<int32_t>{5, 2}));
  EXPECT_EQ(statuses, (std::vector<int32_t>{1, 1}));
  EXPECT_EQ(created[0], "2015-10-23T08:15:00.000Z");
  EXPECT_EQ(VelmoraLive_Get_NumberOfLibraries(), 2);

  // What the cache holds, what the service offers, and the names and states expected from
  // comparing the two.
  struct Case {
    std::vector<std::string> cacheNames;
    std::vector<int32_t> cacheVersions;
    std::string libraries;
    std::vector<std::string> names;
    std::vector<int32_t> states;
  };
  const std::string gammaHidden = Library("g1", "Gamma Film", 1, "gamma.cxf", 0);
  const std::string gammaUnavailable = Library("g1", "Gamma Film", 1, "gamma.cxf", 2);
  // States: 0 up to date, 1 cached but older, 2 not available, 3 offered but not cached. Cached
  // libraries come first in cache order, then the remaining offered ones. In the first case Alpha
  // is cached as 4 and offered as 5 (1), Gamma is cached but not offered (2), and Beta is only
  // offered (3). A cached 6 against an offered 5 is still 0. Gamma with status 0 or 2 counts as
  // not available, even when it is listed.
  const Case cases[] = {
      {{"Alpha Coated", "Gamma Film"},
       {4, 1},
       StandardLibraries(),
       {"Alpha Coated", "Gamma Film", "Beta Uncoated"},
       {1, 2, 3}},
      {{"Alpha Coated"}, {5}, StandardLibraries(), {"Alpha Coated", "Beta Uncoated"}, {0, 3}},
      {{"Alpha Coated"}, {6}, StandardLibraries(), {"Alpha Coated", "Beta Uncoated"}, {0, 3}},
      {{"Gamma Film"},
       {1},
       StandardLibraries() + ", " + gammaHidden,
       {"Gamma Film", "Alpha Coated", "Beta Uncoated"},
       {2, 3, 3}},
      {{"Gamma Film"},
       {1},
       StandardLibraries() + ", " + gammaUnavailable,
       {"Gamma Film", "Alpha Coated", "Beta Uncoated"},
       {2, 3, 3}},
      {{}, {}, gammaUnavailable, {"Gamma Film"}, {2}},
      {{"Alpha Coated", "Alpha Coated"},
       {4, 5},
       StandardLibraries(),
       {"Alpha Coated", "Alpha Coated", "Beta Uncoated"},
       {1, 0, 3}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> cacheIds;
    // These made-up ids match none of the service's, so the states can only come from comparing
    // names.
    for (std::size_t i = 0; i < c.cacheNames.size(); ++i) cacheIds.push_back("id" + std::to_string(i));
    ASSERT_EQ(Cache_Write_Cachefile(store, "alice", c.cacheNames, cacheIds, c.cacheVersions), 0);
    ASSERT_TRUE(server.Configure(ServiceJson(c.libraries)));
    std::vector<std::string> n;
    std::vector<int32_t> s;
    ASSERT_EQ(VelmoraLive_Get_SyncStatusOfLibraries(n, s), 0);
    EXPECT_EQ(n, c.names);
    EXPECT_EQ(s, c.states);
  }
}

TEST_F(SyncTest, MalformedListsAreRefusedWithTheirMessage) {
  ASSERT_EQ(Login(), 0);
  struct Case {
    std::string libraries;
    std::string message;
  };
  // U+0001 is not allowed in XML, so that answer fails as a whole, while U+007F parses and is
  // refused by the check of names. In the ids, "../" would matter in a path and "]" in a topic
  // line of the cache file.
  const Case cases[] = {
      {Library("a1", "Bad\\u0001Name", 5, "alpha.cxf"), "Received an invalid list of libraries"},  // no XML
      {Library("a1", "Bad\\u007fName", 5, "alpha.cxf"), "Refused the name of palette"},
      {Library("a1", "Line\\nBreak", 5, "alpha.cxf"), "Refused the name of palette"},
      {Library("a1", std::string(300, 'n'), 5, "alpha.cxf"), "Refused the name of palette"},
      {Library("../a1", "Alpha", 5, "alpha.cxf"), "Refused the ID of palette"},
      {Library("a]1", "Alpha", 5, "alpha.cxf"), "Refused the ID of palette"},
      {Library("", "Alpha", 5, "alpha.cxf"), "Error retrieving ID for palette"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.libraries);
    // The bad entry follows two good ones, so one refused entry is enough to fail the call.
    ASSERT_TRUE(server.Configure(ServiceJson(StandardLibraries() + ", " + c.libraries)));
    // Several cases expect the same message, which must not be found in the log of the case
    // before.
    qxtest::CollectedLog().clear();
    std::vector<std::string> names, ids, created, modified;
    std::vector<int32_t> revisions, statuses;
    EXPECT_EQ(VelmoraLive_Get_LibraryNamesAndIDs(names, ids, created, modified, revisions, statuses), -1);
    EXPECT_TRUE(qxtest::ErrorLogged(c.message)) << c.message;
    // The lists stay parallel even when the call fails part way.
    EXPECT_EQ(names.size(), ids.size());
    EXPECT_EQ(names.size(), revisions.size());
  }
  ASSERT_TRUE(server.Configure(ServiceJson(StandardLibraries(), "[{\"op\": \"list\", \"kind\": \"not_xml\"}]")));
  std::vector<std::string> names, ids, created, modified;
  std::vector<int32_t> revisions, statuses;
  EXPECT_EQ(VelmoraLive_Get_LibraryNamesAndIDs(names, ids, created, modified, revisions, statuses), -1);
  EXPECT_TRUE(qxtest::ErrorLogged("Received an invalid list of libraries"));
}

TEST_F(SyncTest, NewLibrariesBecomeWriteProtectedBooks) {
  SyncOnce();
  ExpectBook("a1", "Alpha Coated", "alpha.cxf", 3);
  ExpectBook("b1", "Beta Uncoated", "beta.cxf", 2);
  const Cached c = ReadCache();
  EXPECT_EQ(c.user, "alice");
  EXPECT_EQ(c.ids, (std::vector<std::string>{"a1", "b1"}));
  EXPECT_EQ(c.names, (std::vector<std::string>{"Alpha Coated", "Beta Uncoated"}));
  EXPECT_EQ(c.versions, (std::vector<int32_t>{5, 2}));
  // The book holds the document's inks by name, with their colours.
  qxtest::StoredBook b;
  ASSERT_TRUE(store->ReadBook("a1", b));
  ASSERT_EQ(b.labs.size(), 3 * b.inks.size());
  // rfind with position 0 is a test for a prefix: it looks at the start of the name and nowhere
  // else.
  for (const std::string& ink : b.inks) EXPECT_EQ(ink.rfind("Alpha Coated", 0), 0u) << ink;
}

TEST_F(SyncTest, ChangedUnchangedAndRemovedLibraries) {
  SyncOnce();
  // The counter runs on through the test, so only the difference tells what the next
  // synchronisation imported.
  const int importsBefore = store->imports;
  server.ClearRequests();
  ASSERT_TRUE(server.Configure(
      ServiceJson(Library("a1", "Alpha Coated", 6, "alpha.cxf") + ", " + Library("g1", "Gamma Film", 1, "gamma.cxf"))));
  // Alpha rises from 5 to 6, Gamma is new, and Beta is missing from the offer.
  EXPECT_EQ(VelmoraLive_SyncAllLibraries(nullptr), 0);
  EXPECT_EQ(store->imports - importsBefore, 2);                          // Alpha (newer) and Gamma (new)
  EXPECT_EQ(store->AllBooks(), (std::vector<std::string>{"a1", "g1"}));  // Beta's book is gone
  ExpectBook("a1", "Alpha Coated", "alpha.cxf", 3);
  ExpectBook("g1", "Gamma Film", "gamma.cxf", 2);
  const Cached c = ReadCache();
  // With its entry kept, Beta can still be reported as cached but not available (state 2).
  EXPECT_EQ(c.ids, (std::vector<std::string>{"a1", "b1", "g1"}));  // the cache keeps listing Beta
  EXPECT_EQ(c.versions, (std::vector<int32_t>{6, 2, 1}));
  // Unchanged: nothing is downloaded.
  server.ClearRequests();
  const std::string before = Snapshot();
  EXPECT_EQ(VelmoraLive_SyncAllLibraries(nullptr), 0);
  // Neither the address of a file nor a file itself is requested; the library list alone shows
  // that nothing is newer.
  EXPECT_EQ(CountRequests("ListCXFGZ"), 0);
  EXPECT_EQ(CountRequests("/files/"), 0);
  EXPECT_EQ(Snapshot(), before);
}

// Every way the service can fail while two libraries need an update: the library hit keeps
// its old book and cache entry, the other one is updated, and the run reports failure. A
// failed listing changes nothing at all.
TEST_F(SyncTest, FailuresTable) {
  struct Case {
    const char* fault;  // fault JSON
    bool listFails;     // nothing at all changes
    // Whether Alpha reaches its new revision in spite of the fault. When the listing fails this
    // plays no part.
    bool alphaUpdated;
    const char* logged;  // error line
  };
  // The faults strike at three stages: the library list, the request for a file's address
  // (colordata), and the file itself. The last three entries are odd but usable deliveries, so
  // Alpha is updated; their empty message means that no error line is looked for. With "gzip_cut",
  // for example, Alpha stays at 5, Beta goes to 3 and the run returns -1.
  const Case cases[] = {
      {"{\"op\": \"list\", \"kind\": \"error\", \"code\": 7}", true, false,
       "Could not get the list of libraries: error 7"},
      {"{\"op\": \"list\", \"kind\": \"status\", \"code\": 404}", true, false, "Could not get the list of libraries"},
      {"{\"op\": \"list\", \"kind\": \"short\"}", true, false, "Could not get the list of libraries"},
      {"{\"op\": \"list\", \"kind\": \"chunked\"}", true, false, "Could not get the list of libraries"},
      {"{\"op\": \"list\", \"kind\": \"not_xml\"}", true, false, "Received an invalid list of libraries"},
      {"{\"op\": \"list\", \"kind\": \"huge\"}", true, false, "Could not get the list of libraries"},
      {"{\"op\": \"colordata\", \"id\": \"a1\", \"kind\": \"error\", \"code\": 11}", false, false,
       "Could not download library a1: error 11: No access"},
      {"{\"op\": \"colordata\", \"id\": \"a1\", \"kind\": \"error\", \"code\": 5}", false, false,
       "Could not download library a1: error 5"},
      {"{\"op\": \"colordata\", \"id\": \"a1\", \"kind\": \"status\", \"code\": 404}", false, false,
       "GetFileURL(a1) failed"},
      {"{\"op\": \"colordata\", \"id\": \"a1\", \"kind\": \"huge\"}", false, false, "GetFileURL(a1) failed"},
      {"{\"op\": \"colordata\", \"id\": \"a1\", \"kind\": \"not_xml\"}", false, false,
       "Received invalid URL: This answer"},
      {"{\"op\": \"colordata\", \"id\": \"a1\", \"kind\": \"empty_url\"}", false, false, "Received invalid URL"},
      {"{\"op\": \"colordata\", \"id\": \"a1\", \"kind\": \"no_fileurl\"}", false, false, "Error retrieving File URL"},
      {"{\"op\": \"file\", \"id\": \"a1\", \"kind\": \"status\", \"code\": 404}", false, false,
       "There was a problem downloading the CxF file https://127.0.0.1"},
      {"{\"op\": \"file\", \"id\": \"a1\", \"kind\": \"short\"}", false, false,
       "There was a problem downloading the CxF file"},
      {"{\"op\": \"file\", \"id\": \"a1\", \"kind\": \"chunked\"}", false, false,
       "There was a problem downloading the CxF file"},
      {"{\"op\": \"file\", \"id\": \"a1\", \"kind\": \"gzip_cut\"}", false, false,
       "There was a problem unzipping the CxF file"},
      {"{\"op\": \"file\", \"id\": \"a1\", \"kind\": \"not_cxf\"}", false, false, "ZRCXF_Import_From_String failed"},
      {"{\"op\": \"file\", \"id\": \"a1\", \"kind\": \"long\"}", false, true, ""},
      {"{\"op\": \"file\", \"id\": \"a1\", \"kind\": \"slow\", \"delay\": 0.05}", false, true, ""},
      {"{\"op\": \"file\", \"id\": \"a1\", \"kind\": \"no_bom\"}", false, true, ""},
  };
  SyncOnce();
  const std::string original = Snapshot();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fault);
    // Back to the state after the first synchronisation.
    for (const std::string& id : store->AllBooks()) store->TIDB_RemoveBook(id.c_str());
    // The fault of the case before must be gone first, or it would also hit the synchronisation
    // that restores the starting state.
    ASSERT_TRUE(server.Configure(ServiceJson(StandardLibraries())));
    ASSERT_EQ(VelmoraLive_Clear_Cache(0, nullptr), 0);
    ASSERT_EQ(VelmoraLive_SyncAllLibraries(nullptr), 0);
    // Each case must start from the same books and cache, or its comparison with the original
    // would mean nothing.
    ASSERT_EQ(Snapshot(), original);

    // Offering 6 and 3 against the cached 5 and 2 makes both libraries outdated, so Beta shows
    // whether the run goes on after Alpha has failed.
    ASSERT_TRUE(server.Configure(ServiceJson(StandardLibraries(6, 3), std::string("[") + c.fault + "]")));
    qxtest::CollectedLog().clear();
    const int32_t result = VelmoraLive_SyncAllLibraries(nullptr);
    // One failed library is enough for -1, even though the other one was updated.
    const bool fails = c.listFails || !c.alphaUpdated;
    EXPECT_EQ(result, fails ? -1 : 0);
    if (*c.logged) {
      EXPECT_TRUE(qxtest::ErrorLogged(c.logged)) << c.logged;
    }
    const Cached cache = ReadCache();
    if (c.listFails) {
      EXPECT_EQ(Snapshot(), original);
      // A failed listing leaves everything untouched, so the checks for Beta's update do not
      // apply.
      continue;
    }
    EXPECT_EQ(store->AllBooks(), (std::vector<std::string>{"a1", "b1"}));
    ExpectBook("a1", "Alpha Coated", "alpha.cxf", 3);
    ExpectBook("b1", "Beta Uncoated", "beta.cxf", 2);
    // Beta is at 3 in each of these cases; Alpha is at 6 when its file arrived and at 5 when it
    // did not.
    EXPECT_EQ(cache.versions, (std::vector<int32_t>{c.alphaUpdated ? 6 : 5, 3}));
  }
}

TEST_F(SyncTest, SuccessfulEmptyListRemovesBooksButNotCacheEntries) {
  SyncOnce();
  // This answer is a valid list without entries. Unlike a failed listing, it says that nothing is
  // offered any more, so the books go.
  ASSERT_TRUE(server.Configure(ServiceJson(StandardLibraries(), "[{\"op\": \"list\", \"kind\": \"empty_list\"}]")));
  EXPECT_EQ(VelmoraLive_SyncAllLibraries(nullptr), 0);
  EXPECT_TRUE(store->AllBooks().empty());
  EXPECT_EQ(ReadCache().ids, (std::vector<std::string>{"a1", "b1"}));
}

TEST_F(SyncTest, NotLoggedInRemovesNothing) {
  SyncOnce();
  VelmoraLive_End();
  const std::string before = Snapshot();
  VelmoraLive::State().library = store;  // the library stays known, the session is gone
  // A missing session must not be taken for an empty offer, which would remove every library's
  // book.
  EXPECT_EQ(VelmoraLive_SyncAllLibraries(nullptr), -1);
  EXPECT_EQ(VelmoraLive_SyncOneLibrary("Alpha Coated", nullptr), -1);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(SyncTest, FailedStoreKeepsTheCacheEntry) {
  SyncOnce();
  // Only Alpha is newer; Beta stays at 2 and needs no store, so the failure concerns one library.
  ASSERT_TRUE(server.Configure(ServiceJson(StandardLibraries(6, 2))));
  store->failFlush = true;
  EXPECT_EQ(VelmoraLive_SyncAllLibraries(nullptr), -1);
  EXPECT_TRUE(qxtest::ErrorLogged("TIDB_FlushBookAs(_tmp0_, a1, Alpha Coated) failed"));
  // Had the cache moved on to 6, Alpha would count as up to date and the new version would not be
  // fetched again.
  EXPECT_EQ(ReadCache().versions, (std::vector<int32_t>{5, 2}));
}

// A new version that cannot be stored leaves the stored book as it was and no temporary book;
// the library is reported as failed.
TEST_F(SyncTest, AFailedStoreLeavesTheStoredBook) {
  SyncOnce();
  // The snapshot holds titles, inks and colours besides the cache, so a book that was partly
  // overwritten would show.
  const std::string before = Snapshot();
  ASSERT_TRUE(server.Configure(ServiceJson(StandardLibraries(6, 2))));
  store->failFlush = true;
  EXPECT_EQ(VelmoraLive_SyncAllLibraries(nullptr), -1);
  EXPECT_TRUE(qxtest::ErrorLogged("Library \"Alpha Coated\" could not be stored; the book it had stays as it was"));
  EXPECT_EQ(Snapshot(), before);
  ExpectBook("a1", "Alpha Coated", "alpha.cxf", 3);
}

TEST_F(SyncTest, ProgressWindowsAndStop) {
  ASSERT_EQ(Login(), 0);
  ASSERT_EQ(VelmoraLive_SyncOneLibrary("Alpha Coated", &RecordProgress), 0);
  // The least possible run is 0, 50, one 60, 80 and 100. The checks below index from both ends and
  // need these five.
  ASSERT_GE(g_progress.size(), 5u);
  EXPECT_EQ(g_progress.front().percent, 0u);
  EXPECT_EQ(g_progress.front().text, "Alpha Coated");
  EXPECT_EQ(g_progress[1].percent, 50u);
  // Between the first two and the last two reports lies the transfer, which repeats 60. With five
  // reports this looks at index 2 alone.
  for (std::size_t i = 2; i + 2 < g_progress.size(); ++i) EXPECT_EQ(g_progress[i].percent, 60u);
  EXPECT_EQ(g_progress[g_progress.size() - 2].percent, 80u);
  EXPECT_EQ(g_progress.back().percent, 100u);
  EXPECT_EQ(g_progress.back().text, "Alpha Coated");

  // Three libraries: windows of 33 starting at 0, 33 and 66.
  ASSERT_EQ(VelmoraLive_Clear_Cache(1, nullptr), 0);
  ASSERT_TRUE(server.Configure(ServiceJson(StandardLibraries() + ", " + Library("g1", "Gamma Film", 1, "gamma.cxf"))));
  g_progress.clear();
  ASSERT_EQ(VelmoraLive_SyncAllLibraries(&RecordProgress), 0);
  // Only reports with a text are kept: they fall on the edges of the windows, while those inside a
  // window carry none.
  std::vector<uint32_t> named;
  for (const Progress& p : g_progress)
    if (!p.text.empty()) named.push_back(p.percent);
  // 100 / 3 is cut to 33, so the third window ends at 99 and the closing report brings the 100.
  EXPECT_EQ(named, (std::vector<uint32_t>{0, 33, 33, 33, 66, 66, 66, 99, 100}));
  EXPECT_EQ(g_progress.back().percent, 100u);

  // A stop at the first report of the download: nothing is fetched, nothing changes.
  ASSERT_EQ(VelmoraLive_Clear_Cache(1, nullptr), 0);
  const std::string before = Snapshot();
  g_progress.clear();
  // 50 is the second report of a single synchronisation and comes before the file is requested.
  g_stopAt = 50;
  server.ClearRequests();
  EXPECT_EQ(VelmoraLive_SyncOneLibrary("Alpha Coated", &RecordProgress), -1);
  EXPECT_EQ(CountRequests("/files/"), 0);
  EXPECT_EQ(Snapshot(), before);
  // A stop during the download.
  g_stopAt = 60;
  EXPECT_EQ(VelmoraLive_SyncOneLibrary("Alpha Coated", &RecordProgress), -1);
  EXPECT_TRUE(qxtest::ErrorLogged("There was a problem downloading the CxF file"));
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(SyncTest, SyncOneLibrary) {
  SyncOnce();
  // Up to date: downloaded again all the same.
  const int imports = store->imports;
  // The cached revision is not compared here, unlike in VelmoraLive_SyncAllLibraries, which skips
  // a library that is up to date.
  EXPECT_EQ(VelmoraLive_SyncOneLibrary("Beta Uncoated", nullptr), 0);
  EXPECT_EQ(store->imports, imports + 1);
  // Refused by the service.
  ASSERT_TRUE(server.Configure(
      ServiceJson(StandardLibraries(), "[{\"op\": \"colordata\", \"kind\": \"error\", \"code\": 11}]")));
  // The service's error 11 (no access) has a result of its own, -2; other failures give -1.
  EXPECT_EQ(VelmoraLive_SyncOneLibrary("Beta Uncoated", nullptr), -2);
  // Offered with status 2: forgotten with its book.
  ASSERT_TRUE(server.Configure(ServiceJson(Library("a1", "Alpha Coated", 5, "alpha.cxf") + ", " +
                                           Library("b1", "Beta Uncoated", 2, "beta.cxf", 2))));
  EXPECT_EQ(VelmoraLive_SyncOneLibrary("Beta Uncoated", nullptr), 0);
  EXPECT_EQ(store->AllBooks(), (std::vector<std::string>{"a1"}));
  // The cache entry goes too, whereas VelmoraLive_SyncAllLibraries kept the entry of a library
  // missing from the offer.
  EXPECT_EQ(ReadCache().ids, (std::vector<std::string>{"a1"}));
  EXPECT_EQ(ReadCache().user, "alice");
  // A failed listing forgets nothing.
  ASSERT_TRUE(
      server.Configure(ServiceJson(StandardLibraries(), "[{\"op\": \"list\", \"kind\": \"status\", \"code\": 500}]")));
  const std::string before = Snapshot();
  // A failed listing must not be read as "no longer offered", which would cost the library its
  // book and entry.
  EXPECT_EQ(VelmoraLive_SyncOneLibrary("Alpha Coated", nullptr), -1);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(SyncTest, ClearCache) {
  SyncOnce();
  // A book the CxF3 import made by other means.
  char temp[256];
  std::string text;
  ASSERT_TRUE(qxos::ReadWholeFile(::qx_test::Join(QX_TESTDATA_DIR, "/cloud/gamma.cxf"), text, 64u << 20));
  // The import fills in the id of a temporary book. It is stored under the id "own" and then
  // removed, which leaves a book of the import's kind that the cache does not list.
  ASSERT_EQ(store->ImportCxF3(text.data(), text.size(), 2, temp), 0);
  ASSERT_EQ(store->TIDB_FlushBookAs(temp, "own", "Own import"), 0);
  store->TIDB_RemoveBook(temp);
  // A classic book of the tree's own.
  ASSERT_EQ(store->TIDB_FlushBookAs(store->treeBooks.at(0).c_str(), "classic", "Classic"), 0);
  qxtest::StoredBook classic;
  ASSERT_TRUE(store->ReadBook("classic", classic));
  // The kind is what sets this book apart from the imported ones, so it is checked before anything
  // is cleared.
  ASSERT_EQ(classic.kind, 1);

  // With 0 only the libraries listed in the cache lose their books, so "own" stays although it was
  // imported the same way.
  ASSERT_EQ(VelmoraLive_Clear_Cache(0, nullptr), 0);
  EXPECT_EQ(store->AllBooks(), (std::vector<std::string>{"classic", "own"}));
  Cached c = ReadCache();
  EXPECT_TRUE(c.ids.empty());
  // The user survives the clearing, so a later login can still notice a change of user.
  EXPECT_EQ(c.user, "alice");
  ASSERT_EQ(VelmoraLive_SyncAllLibraries(nullptr), 0);
  // With 1 the imported book outside the cache goes as well; only the classic book of kind 1
  // remains.
  ASSERT_EQ(VelmoraLive_Clear_Cache(1, nullptr), 0);
  EXPECT_EQ(store->AllBooks(), (std::vector<std::string>{"classic"}));
}

TEST_F(SyncTest, ClearOneLibraryIgnoresLetterCase) {
  SyncOnce();
  // The library is stored as "a1"; the id given in capitals still finds both its book and its
  // cache entry.
  ASSERT_EQ(VelmoraLive_Clear_Cache_OneLibrary("A1", nullptr), 0);
  EXPECT_EQ(store->AllBooks(), (std::vector<std::string>{"b1"}));
  EXPECT_EQ(ReadCache().ids, (std::vector<std::string>{"b1"}));
  const std::string before = Snapshot();
  // An id that is not cached is no failure; the call succeeds and changes nothing.
  ASSERT_EQ(VelmoraLive_Clear_Cache_OneLibrary("zz", nullptr), 0);
  EXPECT_EQ(Snapshot(), before);
}

TEST_F(SyncTest, NameOfAClassicBookGetsTheLiveSuffix) {
  // The database's classic title "VELMORA Coated" names the standard book "wqz1000c".
  ASSERT_EQ(store->TIDB_FlushBookAs(store->treeBooks.at(0).c_str(), "wqz1000c", "VELMORA Coated"), 0);
  // Only Alpha's revision varies: 5 at first, then 7 to force a second download.
  auto libraries = [](int alphaRevision) {
    return Library("a1", "VELMORA Coated", alphaRevision, "alpha.cxf") + ", " +
           Library("b1", "Beta Uncoated", 2, "beta.cxf");
  };
  ASSERT_TRUE(server.Configure(ServiceJson(libraries(5))));
  ASSERT_EQ(Login(), 0);
  ASSERT_EQ(VelmoraLive_SyncAllLibraries(nullptr), 0);
  // The suffix changes the title alone; the book is still stored under the library's id.
  ExpectBook("a1", "VELMORA Coated (LIVE)", "alpha.cxf", 3);
  ExpectBook("b1", "Beta Uncoated", "beta.cxf", 2);
  // Synchronising again keeps one book with the library's id.
  ASSERT_TRUE(server.Configure(ServiceJson(libraries(7))));
  // The stored title now differs from the name the service sends, and the new version must still
  // replace the same book.
  ASSERT_EQ(VelmoraLive_SyncAllLibraries(nullptr), 0);
  EXPECT_EQ(store->AllBooks(), (std::vector<std::string>{"a1", "b1", "wqz1000c"}));
  EXPECT_EQ(ReadCache().ids, (std::vector<std::string>{"a1", "b1"}));
}

TEST_F(SyncTest, CurrentLibraryFunctions) {
  EXPECT_EQ(VelmoraLive_SelectLibrary("a1"), 0);  // not logged in
  char book[256] = "untouched";
  EXPECT_EQ(VelmoraLive_Library_to_Inkbook("a1", book, nullptr, 0, 0), 0);
  // 0 also means that nothing was done: without a session the caller's buffer is not written.
  EXPECT_STREQ(book, "untouched");
  const int32_t alphaInks = SampleInkCount("alpha.cxf"), betaInks = SampleInkCount("beta.cxf");
  ASSERT_GE(alphaInks, 3);
  ASSERT_GE(betaInks, 2);
  ASSERT_EQ(Login(), 0);
  // On success the result is the number of inks, which is why 0 above can stand for "not logged
  // in".
  EXPECT_EQ(VelmoraLive_SelectLibrary("a1"), alphaInks);
  server.ClearRequests();
  EXPECT_EQ(VelmoraLive_SelectLibrary("a1"), alphaInks);
  // Selecting the current library again is answered from what is already loaded.
  EXPECT_TRUE(server.Requests().empty());
  // A null id stands for the current library.
  EXPECT_EQ(VelmoraLive_Get_NumberOfShades(nullptr), alphaInks);
  EXPECT_EQ(VelmoraLive_Get_NumberOfShades("b1"), betaInks);
  std::string bookName;
  std::vector<std::string> inks;
  std::vector<double> values;
  EXPECT_EQ(VelmoraLive_Get_ShadeInfo("a1", bookName, inks, values), 0);
  ASSERT_EQ(int32_t(inks.size()), alphaInks);
  EXPECT_EQ(values.size(), 3 * inks.size());
  // A selected library is held in a temporary book and not in the synchronised book of its id.
  EXPECT_EQ(bookName.rfind("_tmp", 0), 0u);
  // The solid's measured tints: 25, 50, 75 and 100 %.
  EXPECT_EQ(inks[0], "Alpha Coated 100");
  EXPECT_EQ(VelmoraLive_Get_NumberOfToneValuesForOneShade("a1", inks[0].c_str()), 4);
  EXPECT_EQ(VelmoraLive_Get_NumberOfToneValuesForOneShade("a1", "no such ink"), 0);
  void* ink = VelmoraLive_Get_Ink("a1", inks[1].c_str());
  ASSERT_NE(ink, nullptr);
  // The returned ink is an object of its own that the caller has to delete.
  store->TCMS_ObjDelete(ink);
  EXPECT_EQ(VelmoraLive_Get_Ink("a1", "no such ink"), nullptr);
  ASSERT_TRUE(server.Configure(
      ServiceJson(StandardLibraries(), "[{\"op\": \"colordata\", \"kind\": \"error\", \"code\": 11}]")));
  // b1 was read further up, but a1 was in use since then, so the service is asked again and its
  // refusal comes through.
  EXPECT_EQ(VelmoraLive_SelectLibrary("b1"), -2);
}

TEST(GunzipTest, OnlyWholeStreamsUnpack) {
  std::string out = "old";
  EXPECT_TRUE(VelmoraLive_GunzipString("", out));
  EXPECT_EQ(out, "");
  EXPECT_FALSE(VelmoraLive_GunzipString("x", out));
  EXPECT_FALSE(VelmoraLive_GunzipString("not gzip at all", out));
  // "hello\n" packed with gzip, whole and cut.
  const std::string packed(
      "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\xe7\x02\x00\x20\x30\x3a\x36\x06\x00\x00\x00", 26);
  // The length 26 is passed with the literal because it contains zero bytes, at which a string
  // made without it would end.
  ASSERT_TRUE(VelmoraLive_GunzipString(packed, out));
  EXPECT_EQ(out, "hello\n");
  // Each shorter start is tried, 1 to 25 bytes. The last cuts lose only part of the gzip trailer
  // and must fail as well; the output then keeps its old value.
  for (std::size_t cut = 1; cut < packed.size(); ++cut) {
    std::string part = "kept";
    EXPECT_FALSE(VelmoraLive_GunzipString(packed.substr(0, cut), part)) << cut;
  }
}

// A gzip stream of text.
std::string Pack(const std::string& text) {
  z_stream z{};
  // 31 is the largest window, 15, plus 16, which makes zlib write a gzip header and trailer
  // instead of its own.
  if (deflateInit2(&z, 6, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) return std::string();
  // deflateBound gives an upper limit for the packed size, so a single deflate call with Z_FINISH
  // has room for the whole stream.
  std::string out(deflateBound(&z, uLong(text.size())) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
  z.avail_in = uInt(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  const int rc = deflate(&z, Z_FINISH);
  // The buffer was made larger than needed and is cut to the bytes written; total_out is read
  // before deflateEnd frees the stream.
  out.resize(z.total_out);
  deflateEnd(&z);
  // An empty string reports failure. It cannot be mistaken for a result, since even an empty text
  // packs to a header and trailer.
  return rc == Z_STREAM_END ? out : std::string();
}

// A text of many lines, with a zero byte at the given place (none: npos).
std::string LongText(std::size_t zeroAt) {
  // The byte order mark takes places 0 to 2, so a zero at 0 falls into it and one at 3 replaces
  // the "<".
  std::string text = "\xEF\xBB\xBF<doc>";
  for (int i = 0; text.size() < 300000; ++i) text += "<line n=\"" + std::to_string(i * 7919 % 100003) + "\"/>\n";
  if (zeroAt != std::string::npos) text[zeroAt] = '\0';
  return text;
}

// Number of calls until CountPieces asks for a stop. Starting from 0 it would wrap to 4294967295
// and in practice not stop.
uint32_t g_sinkStopAfter = 0;
int32_t CountPieces(uint32_t percent, const char*) {
  EXPECT_EQ(percent, 60u);
  // The count is lowered before the comparison: a start of 3 gives 0, 0 and then 1.
  return --g_sinkStopAfter == 0 ? 1 : 0;
}

// The unpacking sink takes the file in pieces: any cut of the body into pieces gives the
// text GunzipString gives, with the place of its first zero byte.
TEST(GunzipSinkTest, PiecesGiveTheWholeText) {
  // No zero byte, one at the very start, one behind the byte order mark, and one in the second 64
  // KB of the text (123457 is past 65536), where the place must be counted across pieces.
  for (const std::size_t zeroAt : {std::string::npos, std::size_t(0), std::size_t(3), std::size_t(123457)}) {
    const std::string text = LongText(zeroAt);
    const std::string packed = Pack(text);
    ASSERT_FALSE(packed.empty());
    std::string whole;
    ASSERT_TRUE(VelmoraLive_GunzipString(packed, whole));
    EXPECT_EQ(whole, text);
    // Single bytes split even the gzip header and trailer between calls; the last size hands over
    // the whole body at once.
    for (const std::size_t piece : {std::size_t(1), std::size_t(7), std::size_t(5120), packed.size()}) {
      SCOPED_TRACE(piece);
      VelmoraLive::GunzipSink sink;
      ASSERT_TRUE(sink.Begin(packed.size()));
      for (std::size_t at = 0; at < packed.size(); at += piece)
        ASSERT_TRUE(sink.Write(packed.data() + at, std::min(piece, packed.size() - at)));
      sink.End(true);
      EXPECT_TRUE(sink.Unpacked());
      EXPECT_EQ(sink.PackedSize(), packed.size());
      // A zero byte does not end the text: all of it is kept, and only the place of the first zero
      // is noted.
      EXPECT_EQ(sink.Text(), text);
      EXPECT_EQ(sink.FirstZero(), zeroAt);
    }
  }
}

// A damaged or cut stream is no text, but the body is still taken whole (the download did not
// fail); bytes after the stream's end are ignored as GunzipString ignores them.
TEST(GunzipSinkTest, OnlyWholeStreamsUnpack) {
  const std::string text = LongText(std::string::npos);
  const std::string packed = Pack(text);
  std::string damaged = packed;
  // Bits are flipped in two neighbouring bytes in the middle, so length, header and trailer stay
  // as they were.
  damaged[damaged.size() / 2] = char(damaged[damaged.size() / 2] ^ 0x55);
  damaged[damaged.size() / 2 + 1] = char(damaged[damaged.size() / 2 + 1] ^ 0x55);
  struct Case {
    std::string body;
    bool unpacked;
  };
  // The third case lacks only the last byte of the trailer, and the cut at 10 leaves just the gzip
  // header.
  const Case cases[] = {
      {packed, true},
      {packed + "trailing bytes", true},
      {packed.substr(0, packed.size() - 1), false},
      {packed.substr(0, packed.size() / 2), false},
      {packed.substr(0, 10), false},
      {damaged, false},
      {"not gzip at all", false},
  };
  for (const Case& c : cases) {
    VelmoraLive::GunzipSink sink;
    ASSERT_TRUE(sink.Begin(c.body.size()));
    for (std::size_t at = 0; at < c.body.size(); at += 5120)
      ASSERT_TRUE(sink.Write(c.body.data() + at, std::min<std::size_t>(5120, c.body.size() - at)));
    sink.End(true);
    EXPECT_EQ(sink.Unpacked(), c.unpacked);
    // The packed size counts everything received, including trailing bytes and bodies that do not
    // unpack.
    EXPECT_EQ(sink.PackedSize(), c.body.size());
    std::string out;
    EXPECT_EQ(VelmoraLive_GunzipString(c.body, out), c.unpacked);
    if (c.unpacked) {
      EXPECT_EQ(sink.Text(), text);
    }
  }
}

// The text's bound holds to the byte wherever it falls against the 64 KB pieces it is unpacked in: a
// text of exactly the bound unpacks, one byte more does not, and a refused text keeps nothing
// beyond the bound.
TEST(GunzipSinkTest, TextBoundToTheByte) {
  // The sizes lie just below, on and just above 65536, on twice that value, and in the middle of a
  // later piece.
  for (const std::size_t size : {std::size_t(1), std::size_t(65535), std::size_t(65536), std::size_t(65537),
                                 std::size_t(131072), std::size_t(200001)}) {
    std::string text(size, 'x');
    for (std::size_t i = 0; i < size; i += 97) text[i] = char('a' + i % 23);
    const std::string packed = Pack(text);
    ASSERT_FALSE(packed.empty());
    // For size 1 the lowest bound is 0, which must act as a real limit and not as "no limit".
    for (const std::size_t bound : {size - 1, size, size + 1}) {
      for (const std::size_t piece : {std::size_t(7), packed.size()}) {
        SCOPED_TRACE(::testing::Message() << "size " << size << " bound " << bound << " piece " << piece);
        VelmoraLive::GunzipSink sink(VelmoraLive::kMaxPackedBytes, bound);
        ASSERT_TRUE(sink.Begin(packed.size()));
        // Write goes on accepting the body after the text has passed its bound; only Unpacked
        // reports the refusal.
        for (std::size_t at = 0; at < packed.size(); at += piece)
          ASSERT_TRUE(sink.Write(packed.data() + at, std::min(piece, packed.size() - at)));
        sink.End(true);
        EXPECT_EQ(sink.Unpacked(), size <= bound);
        // This also holds for refused texts: of 65537 bytes under a bound of 65536, no more than
        // 65536 may be kept.
        EXPECT_LE(sink.Text().size(), bound);
        if (size <= bound) {
          EXPECT_EQ(sink.Text(), text);
        }
      }
    }
  }
}

// Begin starts afresh (a retry after a cut attempt unpacks the whole file again); the packed
// body keeps its bound; the callback's stop ends the transfer.
TEST(GunzipSinkTest, RetryBoundAndStop) {
  const std::string text = LongText(std::string::npos);
  const std::string packed = Pack(text);
  // The bound is exactly the body's size, so the whole file just fits and one more byte is too
  // much.
  VelmoraLive::GunzipSink sink(packed.size());
  ASSERT_TRUE(sink.Begin(packed.size()));
  ASSERT_TRUE(sink.Write(packed.data(), packed.size() / 2));
  sink.End(false);
  // Without a fresh start the half already taken would count against the bound and the unpacker
  // would go on in mid-stream.
  ASSERT_TRUE(sink.Begin(packed.size()));
  ASSERT_TRUE(sink.Write(packed.data(), packed.size()));
  sink.End(true);
  EXPECT_TRUE(sink.Unpacked());
  EXPECT_EQ(sink.Text(), text);
  EXPECT_EQ(sink.PackedSize(), packed.size());

  // A size announced above the bound is refused before any data is taken, and the sink can still
  // begin again afterwards.
  EXPECT_FALSE(sink.Begin(packed.size() + 1));
  ASSERT_TRUE(sink.Begin(packed.size()));
  ASSERT_TRUE(sink.Write(packed.data(), packed.size()));
  // A body may turn out longer than announced, so Write keeps the bound as well.
  EXPECT_FALSE(sink.Write("x", 1));

  // The download's sink: the callback's stop refuses the piece, which ends the transfer.
  StringSinkWithProgress stopping(&CountPieces, 60);
  g_sinkStopAfter = 3;
  ASSERT_TRUE(stopping.Begin(packed.size()));
  EXPECT_TRUE(stopping.Write(packed.data(), 100));
  EXPECT_TRUE(stopping.Write(packed.data() + 100, 100));
  EXPECT_FALSE(stopping.Write(packed.data() + 200, 100));
  // The piece that was refused is stored all the same, giving 300 bytes: the callback is asked
  // after the data has been added.
  EXPECT_EQ(stopping.Data(), packed.substr(0, 300));
}

}  // namespace
