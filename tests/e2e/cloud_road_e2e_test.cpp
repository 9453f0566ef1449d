// The cloud road end to end: the loopback colour-standards service, a fresh common-documents
// folder with a minimal colour database, login, synchronisation of every sample library into
// ink books, and the lookup of a colour by name through the colour-management interface.
#include "CmsInkBookStore.h"
#include "QuorCloudSync.h"
#include "VelmoraLiveConnectAPI.h"
#include "cloud_server.h"
#include "idb_ink.h"
#include "platform/http/http.h"
#include "sample_library.h"
#include "tcms_base.h"
#include "tcolorimetry.h"
#include "tidb.h"
#include "tidb_base.h"
#include "tspectrum.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The CMYK output profile behind the database's press process "Press CMYK" (package
// libgs-common); the test data refer to it by a link, which the copy of the tree follows.
const char* const kPressProfile = "/usr/share/color/icc/ghostscript/default_cmyk.icc";

void CopyPressProfile(const std::string& cmsRoot) {
  fs::copy_file(kPressProfile, cmsRoot + "/r/icc/default_cmyk.icc", fs::copy_options::overwrite_existing);
}

double DeltaE76(const double* a, const double* b) {
  return std::sqrt((a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]));
}

// The peer: lcms2 over the same profile, relative colorimetric, CMYK in percent; Lab into the
// press with black point compensation (as the road separates it) or without (the colorimetric
// separation, which prints the colour back where the press reaches it).
class Lcms2Press {
 public:
  Lcms2Press() {
    profile_ = cmsOpenProfileFromFile(kPressProfile, "r");
    lab_ = cmsCreateLab4Profile(nullptr);
    if (profile_ && lab_) {
      toCmyk_ = cmsCreateTransform(lab_, TYPE_Lab_DBL, profile_, TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC,
                                   cmsFLAGS_BLACKPOINTCOMPENSATION);
      toPlainCmyk_ = cmsCreateTransform(lab_, TYPE_Lab_DBL, profile_, TYPE_CMYK_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
      toLab_ = cmsCreateTransform(profile_, TYPE_CMYK_DBL, lab_, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    }
  }
  ~Lcms2Press() {
    if (toCmyk_) cmsDeleteTransform(toCmyk_);
    if (toPlainCmyk_) cmsDeleteTransform(toPlainCmyk_);
    if (toLab_) cmsDeleteTransform(toLab_);
    if (lab_) cmsCloseProfile(lab_);
    if (profile_) cmsCloseProfile(profile_);
  }
  bool ok() const { return toCmyk_ && toPlainCmyk_ && toLab_; }
  void LabToCmyk(const double lab[3], double cmyk[4], bool compensated = true) const {
    cmsCIELab in{lab[0], lab[1], lab[2]};
    cmsDoTransform(compensated ? toCmyk_ : toPlainCmyk_, &in, cmyk, 1);
  }
  void CmykToLab(const double cmyk[4], double lab[3]) const {
    cmsCIELab outLab;
    cmsDoTransform(toLab_, cmyk, &outLab, 1);
    lab[0] = outLab.L, lab[1] = outLab.a, lab[2] = outLab.b;
  }

 private:
  cmsHPROFILE profile_ = nullptr, lab_ = nullptr;
  cmsHTRANSFORM toCmyk_ = nullptr, toPlainCmyk_ = nullptr, toLab_ = nullptr;
};

std::string Library(const std::string& id, const std::string& name, int revision, const std::string& file) {
  return "{\"id\": \"" + id + "\", \"name\": \"" + name + "\", \"revision\": " + std::to_string(revision) +
         ", \"status\": 1, \"file\": \"" + file + "\"}";
}

std::string Service(const std::string& libraries, const std::string& faults = "[]") {
  return "{\"users\": {\"tester\": {\"password\": \"secret\"}}, \"libraries\": [" + libraries +
         "], \"faults\": " + faults + "}";
}

std::string AllSamples(int alphaRevision = 5) {
  return Library("a1", "Alpha Coated", alphaRevision, "alpha.cxf") + ", " +
         Library("b1", "Beta Uncoated", 2, "beta.cxf") + ", " + Library("g1", "Gamma Matte", 1, "gamma.cxf");
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The 36 reflectance values (0..1) of the object of that name in a sample file.
std::vector<double> SampleSpectrum(const std::string& file, const std::string& object) {
  const std::string text = ReadFile(std::string(QX_TESTDATA_DIR) + "/cloud/" + file);
  const std::size_t at = text.find("Name=\"" + object + "\"");
  const std::size_t open = text.find("<cc:ReflectanceSpectrum", at);
  const std::size_t start = text.find('>', open) + 1;
  std::istringstream values(text.substr(start, text.find('<', start) - start));
  std::vector<double> v;
  for (double x; values >> x;) v.push_back(x);
  return v;
}

class CloudRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(QX_TEST_TMP_DIR);
    std::string t = std::string(QX_TEST_TMP_DIR) + "/roadXXXXXX";
    folder = ::mkdtemp(t.data());
    common = folder + "/common";
    cmsRoot = VelmoraLive::CmsDataFolder(common);
    fs::create_directories(fs::path(cmsRoot).parent_path());
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", cmsRoot, fs::copy_options::recursive);
    fs::create_directories(cmsRoot + "/w/idb");
    ::setenv("QX_COMMON_DOCUMENTS", common.c_str(), 1);
    std::string error;
    ASSERT_TRUE(server.Start(folder + "/service", ::qx_test::Join(QX_TESTDATA_DIR, "/cloud"), &error)) << error;
    qxhttp::SetExtraCaFile(server.caFile());
    ASSERT_TRUE(server.Configure(Service(AllSamples())));
  }
  void TearDown() override {
    while (VelmoraLive_GetLoginCount() > 0) VelmoraLive_End();
    while (TCMS_IsInitialized()) TCMS_Exit();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  VelmoraLive::CloudSyncOptions Options(const std::string& colour = "Alpha Coated 100") const {
    return {common, server.baseUrl(), "tester", "secret", colour, ""};
  }
  int CountRequests(const std::string& part) const {
    int n = 0;
    for (const std::string& r : server.Requests()) n += r.find(part) != std::string::npos;
    return n;
  }
  // The stored books the CxF3 import made (kind 2), read afresh.
  std::vector<std::string> StoredBooks() {
    TCMS_InitCMSRootDirSpec(cmsRoot.c_str());
    TCMSLibraryHandle h;
    TCMS_GetLibrary(h);
    VelmoraLive::CmsInkBookStore store(h);
    auto books = store.TIDB_BookNames(2);
    TCMS_Exit();
    return books;
  }

  std::string folder, common, cmsRoot;
  qxtest::CloudServer server;
};

TEST_F(CloudRoad, SyncStoresEveryLibraryAndTheLookupFindsItsColour) {
  std::ostringstream out;
  VelmoraLive::CloudSyncResult r;
  ASSERT_EQ(VelmoraLive::QuorCloudSync_Run(Options(), out, &r), 0) << out.str();
  EXPECT_EQ(r.login, 0);
  EXPECT_EQ(r.libraries, 3);
  EXPECT_EQ(r.sync, 0);
  ASSERT_TRUE(r.found) << out.str();
  EXPECT_EQ(r.book, "a1");
  EXPECT_EQ(r.bookDisplayName, "Alpha Coated");
  EXPECT_EQ(r.ink, "Alpha Coated 100");
  for (const char* name : {"Alpha Coated", "Beta Uncoated", "Gamma Matte"})
    EXPECT_NE(out.str().find(std::string("synchronising ") + name), std::string::npos) << out.str();
  EXPECT_EQ(CountRequests("/files/"), 3);
  // The service saw the password only as its digest, with the machine id.
  EXPECT_GT(CountRequests("MachineID=5b07e2c9,0d3a86f4&Password=Xr4ilOzQ4PCOq3aQ0qbuaQ=="), 0);
  EXPECT_EQ(CountRequests("secret"), 0);
  // One progress line per library, at rising percentages.
  std::vector<int> percents;
  std::istringstream lines(out.str());
  for (std::string line; std::getline(lines, line);)
    if (line.rfind("[", 0) == 0) percents.push_back(std::atoi(line.c_str() + 1));
  EXPECT_EQ(percents.size(), 3u);
  EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));
  // The client's cache records the user and every library with its revision.
  const std::string cache = ReadFile(cmsRoot + "/w/velmoraLIVE/VelmoraLiveCache.res");
  for (const char* text : {"tester", "a1", "Alpha Coated", "b1", "g1"})
    EXPECT_NE(cache.find(text), std::string::npos) << text;

  // The books are stored as the import's kind, write protected; no temporary book is left.
  const auto books = StoredBooks();
  EXPECT_EQ(books, (std::vector<std::string>{"a1", "b1", "g1"}));
  ASSERT_EQ(TCMS_InitCMSRootDirSpec(cmsRoot.c_str()), 0);
  char display[256] = {};
  ASSERT_EQ(TIDB_GetBookDisplayName("a1", display), 0);  // read back from disk
  EXPECT_STREQ(display, "Alpha Coated");
  int32_t state = 0;
  for (const char* b = TIDB_NextBookName(&state, 0); b; b = TIDB_NextBookName(&state, 0))
    EXPECT_NE(std::string(b).rfind("_tmp", 0), 0u) << b;  // no temporary book is left
  for (const char* id : {"a1", "b1", "g1"}) {
    EXPECT_EQ(TIDB_GetBookPositionKind(id), 2) << id;
    EXPECT_TRUE(TIDB_BookIsWriteProtected(id)) << id;
    EXPECT_GT(TIDB_GetNrOfObjects(id), 0) << id;
  }

  // Its Lab is the Lab (D50, 2 degree) of the solid's spectrum.
  const std::vector<double> solid = SampleSpectrum("alpha.cxf", "Alpha Coated 100 100%");
  ASSERT_EQ(solid.size(), 36u);
  TSpectrum s(solid.data());
  const TIlluminant* d50 = TCMS_GetIlluminant("CIE Illuminant D50");
  ASSERT_NE(d50, nullptr);
  TColorimetry col(d50, TObserver(0), 36);
  double xyz[3], white[3], lab[3];
  ASSERT_EQ(col.SpectrumToXYZ(&s, xyz, 36), 0);
  col.GetWhitePoint(white);
  TLabSpace(white).XYZToLab(xyz, lab);
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(r.lab[i], lab[i], 1e-6) << i;
  // The measured ink keeps its tints: 25, 50, 75 and 100 % over the substrate.
  TInk* ink = TInk_New("a1", "Alpha Coated 100");
  ASSERT_NE(ink, nullptr);
  int32_t tones = 0;
  EXPECT_EQ(TInk_GetNrOfToneValues(ink, &tones), 0);
  EXPECT_EQ(tones, 4);
  TCMS_ObjDelete(ink);
}

// The files a synchronisation stores are exactly the known ones, byte for byte: the speed of
// placing, writing and protecting books changes nothing on disk. Beside the three samples, a
// generated library fills several pages of the import's book (20 positions a page).
TEST_F(CloudRoad, StoredBooksAreByteForByteTheKnownFiles) {
  server.Stop();
  const std::string libraries = folder + "/libraries";
  fs::create_directories(libraries);
  for (const char* f : {"alpha.cxf", "beta.cxf", "gamma.cxf"})
    fs::copy_file(std::string(QX_TESTDATA_DIR) + "/cloud/" + f, libraries + "/" + f);
  {
    std::ofstream delta(libraries + "/delta.cxf", std::ios::binary);
    delta << qxtest::MakeSampleLibraryText("Delta Gloss", 45, 1, 7u);
  }
  std::string error;
  ASSERT_TRUE(server.Start(folder + "/service2", libraries, &error)) << error;
  qxhttp::SetExtraCaFile(server.caFile());
  ASSERT_TRUE(server.Configure(Service(AllSamples() + ", " + Library("d1", "Delta Gloss", 1, "delta.cxf"))));
  std::ostringstream out;
  ASSERT_EQ(VelmoraLive::QuorCloudSync_Run(Options(""), out), 0) << out.str();

  const std::string known = std::string(QX_TESTDATA_DIR) + "/cloud-books";
  std::vector<std::string> stored, expected;
  // The files of the test colour database itself are left out.
  for (const auto& e : fs::directory_iterator(cmsRoot + "/w/idb"))
    if (!fs::exists(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata/w/idb/" + e.path().filename().string()))
      stored.push_back(e.path().filename().string());
  for (const auto& e : fs::directory_iterator(known)) expected.push_back(e.path().filename().string());
  std::sort(stored.begin(), stored.end());
  std::sort(expected.begin(), expected.end());
  ASSERT_EQ(stored, expected);
  for (const std::string& name : expected)
    EXPECT_TRUE(ReadFile(cmsRoot + "/w/idb/" + name) == ReadFile(known + "/" + name)) << name;
}

// A synchronised book is listed in one walk with the names and Lab values that the look-up
// by index gives, in the same order; the client's shade listing is that walk.
TEST_F(CloudRoad, TheStoreListsABooksInksInOneWalkAsByIndex) {
  std::ostringstream out;
  ASSERT_EQ(VelmoraLive::QuorCloudSync_Run(Options(""), out), 0) << out.str();
  ASSERT_EQ(TCMS_InitCMSRootDirSpec(cmsRoot.c_str()), 0);
  TCMSLibraryHandle h;
  TCMS_GetLibrary(h);
  VelmoraLive::CmsInkBookStore store(h);
  for (const char* id : {"a1", "b1", "g1"}) {
    std::vector<std::string> names;
    std::vector<double> labs;
    ASSERT_TRUE(store.TIDB_Inks(id, names, labs)) << id;
    EXPECT_EQ(int32_t(names.size()), store.TIDB_GetNumberOfInks(id)) << id;
    ASSERT_EQ(labs.size(), 3 * names.size()) << id;
    ASSERT_FALSE(names.empty()) << id;
    for (std::size_t i = 0; i < names.size(); ++i) {
      std::string name;
      double lab[3];
      ASSERT_TRUE(store.TIDB_InkAt(id, int32_t(i), name, lab)) << id << " " << i;
      EXPECT_EQ(names[i], name) << id << " " << i;
      for (int k = 0; k < 3; ++k) EXPECT_EQ(labs[3 * i + k], lab[k]) << id << " " << i;
    }
    std::string name;
    double lab[3];
    EXPECT_FALSE(store.TIDB_InkAt(id, int32_t(names.size()), name, lab)) << id;
  }
  std::vector<std::string> names{"left over"};
  std::vector<double> labs{1, 2, 3};
  EXPECT_FALSE(store.TIDB_Inks("no such book", names, labs));
  EXPECT_TRUE(names.empty());
  EXPECT_TRUE(labs.empty());
  TCMS_Exit();
}

#ifdef QX_HOSTSIM
// The same road through the command-line host's "cloud-sync" command, as scripts/demo runs it:
// the password comes from the environment, never the command line.
TEST_F(CloudRoad, TheHostCommandSynchronisesAndPrintsTheColour) {
  const std::string command = "QX_CLOUD_PASSWORD=secret '" + std::string(QX_HOSTSIM) + "' cloud-sync --server '" +
                              server.baseUrl() + "' --user tester --ca-file '" + server.caFile() +
                              "' --common-documents '" + common + "' --colour 'Alpha Coated 100' 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
  const int status = ::pclose(pipe);
  ASSERT_TRUE(WIFEXITED(status)) << output;
  EXPECT_EQ(WEXITSTATUS(status), 0) << output;
  EXPECT_NE(output.find("synchronised every library"), std::string::npos) << output;
  EXPECT_NE(output.find("colour \"Alpha Coated 100\""), std::string::npos) << output;
  EXPECT_NE(output.find("Lab (D50/2 degree)"), std::string::npos) << output;
  EXPECT_NE(output.find("press process \"Press CMYK\""), std::string::npos) << output;
  EXPECT_EQ(output.find("secret"), std::string::npos) << output;
  // --process names the press process.
  FILE* named = ::popen((command.substr(0, command.size() - 5) + " --process 'Offset CMYK' 2>&1").c_str(), "r");
  ASSERT_NE(named, nullptr);
  std::string namedOutput;
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, named)) > 0;) namedOutput.append(buffer, n);
  const int namedStatus = ::pclose(named);
  ASSERT_TRUE(WIFEXITED(namedStatus)) << namedOutput;
  EXPECT_EQ(WEXITSTATUS(namedStatus), 0) << namedOutput;
  EXPECT_NE(namedOutput.find("press process \"Offset CMYK\""), std::string::npos) << namedOutput;
  // A command without the service address is refused with the usage code.
  FILE* bad = ::popen(("'" + std::string(QX_HOSTSIM) + "' cloud-sync --user tester 2>&1").c_str(), "r");
  ASSERT_NE(bad, nullptr);
  while (std::fread(buffer, 1, sizeof buffer, bad) > 0) {
  }
  const int badStatus = ::pclose(bad);
  ASSERT_TRUE(WIFEXITED(badStatus));
  EXPECT_EQ(WEXITSTATUS(badStatus), 2);
}
#endif

#ifdef QX_HOSTSIM
// Each bad input of "hostsim cloud-sync" gets its own message on standard error, naming what
// failed beside the client's code, and a non-zero exit; nothing of it goes to standard output.
TEST_F(CloudRoad, EachBadInputOfTheHostCommandSaysWhatFailedOnStandardError) {
  const std::string garbage = folder + "/garbage.pem";
  std::ofstream(garbage) << "this is not a certificate\n";
  const std::string port = std::to_string(server.port());
  struct Case {
    const char* what;
    std::string server;
    std::string caFile;  // "" for none
    bool password;
    std::string faults;                // the service's faults, JSON
    std::vector<std::string> said;     // all on standard error
    std::vector<std::string> notSaid;  // none on standard error
    int exit;
  };
  const std::string ok = server.caFile();
  const std::vector<Case> cases = {
      {"closed port", "https://127.0.0.1:1", ok, true, "[]", {"connection refused", "(-9)"}, {}, 1},
      {"plain http", "http://127.0.0.1:" + port, ok, true, "[]", {"TLS required"}, {}, 2},
      {"missing CA file",
       server.baseUrl(),
       folder + "/none.pem",
       true,
       "[]",
       {"CA file unreadable", "none.pem"},
       {},
       2},
      {"CA file of garbage", server.baseUrl(), garbage, true, "[]", {"CA file unreadable", "(-9)"}, {}, 1},
      // Relies on the system's bundle (package ca-certificates), which must be there.
      {"untrusted certificate",
       server.baseUrl(),
       "",
       true,
       "[]",
       {"certificate not trusted", "(-9)"},
       {"the system's CA bundle is missing"},
       1},
      {"not a URL", "not a url", ok, true, "[]", {"malformed URL"}, {}, 2},
      {"no host", "https://", ok, true, "[]", {"malformed URL"}, {}, 2},
      {"unset password", server.baseUrl(), ok, false, "[]", {"QX_CLOUD_PASSWORD is unset"}, {}, 2},
      {"library not CxF3",
       server.baseUrl(),
       ok,
       true,
       R"([{"op": "file", "id": "a1", "kind": "not_cxf"}])",
       {"library \"Alpha Coated\" (a1)", "not a CxF3 document", "code 16"},
       {"ZRCXF_Import_From_String"},
       1},
      {"half-downloaded library",
       server.baseUrl(),
       ok,
       true,
       R"([{"op": "file", "id": "b1", "kind": "gzip_cut"}])",
       {"library \"Beta Uncoated\" (b1)", "cut short"},
       {"unzipping"},
       1},
      {"element too large",
       server.baseUrl(),
       ok,
       true,
       R"([{"op": "colordata", "id": "g1", "kind": "huge"}])",
       {"library \"Gamma Matte\" (g1)", "too large"},
       {"unzipping"},
       1},
      {"HTTP 500 on the file",
       server.baseUrl(),
       ok,
       true,
       R"([{"op": "file", "id": "a1", "kind": "status", "code": 500}])",
       {"(a1)", "HTTP status 500"},
       {},
       1},
      {"HTTP 500 on the library list",
       server.baseUrl(),
       ok,
       true,
       R"([{"op": "list", "kind": "status", "code": 500}])",
       {"no list of libraries", "HTTP status 500", "(login result -6)"},
       {"login of", "password"},
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(server.Configure(Service(AllSamples(), c.faults)));
    fs::remove_all(cmsRoot + "/w/idb");
    fs::remove_all(cmsRoot + "/w/velmoraLIVE");
    fs::create_directories(cmsRoot + "/w/idb");
    const std::string err = folder + "/stderr.txt";
    const std::string command = "env -u QX_HTTP_CA_FILE -u QX_CLOUD_PASSWORD " +
                                std::string(c.password ? "QX_CLOUD_PASSWORD=secret '" : "'") + std::string(QX_HOSTSIM) +
                                "' cloud-sync --server '" + c.server + "' --user tester --common-documents '" + common +
                                "'" + (c.caFile.empty() ? "" : " --ca-file '" + c.caFile + "'") + " 2>'" + err + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
    const int status = ::pclose(pipe);
    const std::string error = ReadFile(err);
    ASSERT_TRUE(WIFEXITED(status)) << error;
    EXPECT_EQ(WEXITSTATUS(status), c.exit) << error;
    for (const std::string& text : c.said) {
      EXPECT_NE(error.find(text), std::string::npos) << text << " in:\n" << error;
      EXPECT_EQ(out.find(text), std::string::npos) << text << " on standard output:\n" << out;
    }
    for (const std::string& text : c.notSaid) EXPECT_EQ(error.find(text), std::string::npos) << text << ":\n" << error;
    EXPECT_EQ(error.find("secret"), std::string::npos) << error;
    // The progress line of a library that failed says so, never "fetched".
    const std::string quoted = c.said.empty() ? std::string() : c.said.front();
    if (quoted.rfind("library \"", 0) == 0) {
      const std::string name = quoted.substr(9, quoted.find('"', 9) - 9);
      EXPECT_NE(out.find("synchronising " + name + ": failed\n"), std::string::npos) << out;
      EXPECT_EQ(out.find("synchronising " + name + ": fetched"), std::string::npos) << out;
    }
  }
}
#endif

// The progress counts one line per library and ends at 100 %, into a fresh database (each
// library fetched) as into one that has the books (each up to date).
TEST_F(CloudRoad, ProgressEndsAtOneHundredAndCountsTheSameStepsEveryRun) {
  auto lines = [&](const char* state) {
    std::ostringstream out;
    EXPECT_EQ(VelmoraLive::QuorCloudSync_Run(Options(""), out), 0) << out.str();
    std::vector<std::string> progress;
    std::istringstream text(out.str());
    for (std::string line; std::getline(text, line);)
      if (line.rfind("[", 0) == 0) progress.push_back(line);
    const std::vector<std::string> expected = {"[33%] synchronising Alpha Coated: " + std::string(state),
                                               "[66%] synchronising Beta Uncoated: " + std::string(state),
                                               "[100%] synchronising Gamma Matte: " + std::string(state)};
    EXPECT_EQ(progress, expected) << out.str();
  };
  lines("fetched");
  lines("up to date");
  // A new revision of one library: only it is fetched, the count stays.
  ASSERT_TRUE(server.Configure(Service(AllSamples(6))));
  std::ostringstream out;
  ASSERT_EQ(VelmoraLive::QuorCloudSync_Run(Options(""), out), 0) << out.str();
  EXPECT_NE(out.str().find("[33%] synchronising Alpha Coated: fetched\n[66%] synchronising Beta Uncoated: up to date\n"
                           "[100%] synchronising Gamma Matte: up to date\n"),
            std::string::npos)
      << out.str();
}

// The looked-up colour's CMYK comes from the press process, as lcms2 makes it from the same Lab
// through the same profile (relative colorimetric with black point compensation, as a page's
// Lab colour is separated): the inks within 2 points of lcms2's, both CMYKs print the same
// colour within a small difference, and the Lab the road reports for its CMYK is lcms2's Lab of
// that CMYK. The colour lies in the press's gamut; the compensation prints it a little lighter,
// as lcms2's does.
TEST_F(CloudRoad, TheColourGetsItsCmykFromThePressProcessAsLcms2MakesIt) {
  const Lcms2Press peer;
  ASSERT_TRUE(peer.ok());
  std::ostringstream out;
  VelmoraLive::CloudSyncResult r;
  ASSERT_EQ(VelmoraLive::QuorCloudSync_Run(Options(), out, &r), 0) << out.str();
  ASSERT_TRUE(r.found);
  EXPECT_EQ(r.process, VelmoraLive::kDefaultPressProcess);
  EXPECT_NE(out.str().find("press process \"Press CMYK\", relative colorimetric with black point compensation"),
            std::string::npos)
      << out.str();
  EXPECT_EQ(out.str().find("plain"), std::string::npos) << out.str();
  double peerCmyk[4], ourPrinted[3], peerPrinted[3];
  peer.LabToCmyk(r.lab, peerCmyk);
  peer.CmykToLab(r.cmyk, ourPrinted);
  peer.CmykToLab(peerCmyk, peerPrinted);
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(r.cmyk[k], peerCmyk[k], 2.0) << "ink " << k;
  EXPECT_LT(DeltaE76(ourPrinted, peerPrinted), 1.0)
      << "ours C" << r.cmyk[0] << " M" << r.cmyk[1] << " Y" << r.cmyk[2] << " K" << r.cmyk[3] << ", lcms2 C"
      << peerCmyk[0] << " M" << peerCmyk[1] << " Y" << peerCmyk[2] << " K" << peerCmyk[3];
  EXPECT_LT(DeltaE76(r.pressLab, ourPrinted), 0.5);
  // The ink lies inside the press gamut; its CMYK prints it no further off than lcms2's.
  EXPECT_LT(r.gamutDeltaE, VelmoraLive::kGamutToleranceDeltaE);
  EXPECT_FALSE(r.outOfGamut);
  EXPECT_LT(DeltaE76(ourPrinted, r.lab), DeltaE76(peerPrinted, r.lab) + 0.5);
  EXPECT_NEAR(r.pressDeltaE, DeltaE76(r.pressLab, r.lab), 1e-9);
  std::printf(
      "Alpha Coated 100: ours C%.1f M%.1f Y%.1f K%.1f, lcms2 C%.1f M%.1f Y%.1f K%.1f; printed %.3f dE76 apart\n",
      r.cmyk[0], r.cmyk[1], r.cmyk[2], r.cmyk[3], peerCmyk[0], peerCmyk[1], peerCmyk[2], peerCmyk[3],
      DeltaE76(ourPrinted, peerPrinted));
}

// Colours the press can print (made by lcms2 from CMYKs): the process's own colorimetric
// inversion brings them back (the gamut distance stays below the tolerance), and the road's
// CMYK, made with black point compensation, is lcms2's compensated one within 2 points per ink
// (measured: printed at most 1.14 dE76 apart, and at most 0.57 further from the colour than
// lcms2's print). Colours outside the press gamut still get a printable CMYK.
TEST_F(CloudRoad, PressCmykRoundTripsInGamutColoursAndClipsTheOthers) {
  const Lcms2Press peer;
  ASSERT_TRUE(peer.ok());
  uint32_t status = 0;
  TCMSLibraryHandle lib = TCMS_LibraryOpen(cmsRoot.c_str(), "", &status, false, true);
  ASSERT_TRUE(lib);
  const double inGamut[][4] = {{0, 0, 0, 0},     {100, 0, 0, 0},  {0, 100, 0, 0},  {0, 0, 100, 0},
                               {20, 40, 30, 10}, {60, 10, 80, 0}, {5, 70, 20, 30}, {40, 30, 30, 60}};
  double worst = 0;
  for (const auto& source : inGamut) {
    double lab[3], cmyk[4], pressLab[3], printed[3], peerCmyk[4], peerPrinted[3], gamut = -1;
    peer.CmykToLab(source, lab);
    SCOPED_TRACE("from C" + std::to_string(source[0]) + " M" + std::to_string(source[1]) + " Y" +
                 std::to_string(source[2]) + " K" + std::to_string(source[3]));
    std::string why;
    ASSERT_EQ(VelmoraLive::PressLabToCmyk(lib, "Press CMYK", lab, cmyk, pressLab, &why, &gamut), 0) << why;
    EXPECT_GE(gamut, 0);
    EXPECT_LT(gamut, VelmoraLive::kGamutToleranceDeltaE);
    peer.CmykToLab(cmyk, printed);
    peer.LabToCmyk(lab, peerCmyk);
    peer.CmykToLab(peerCmyk, peerPrinted);
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(cmyk[k], peerCmyk[k], 2.0) << "ink " << k;
    worst = std::max(worst, DeltaE76(printed, peerPrinted));
    EXPECT_LT(DeltaE76(printed, peerPrinted), 1.5);
    EXPECT_LE(DeltaE76(printed, lab), DeltaE76(peerPrinted, lab) + 0.75);
    EXPECT_LT(DeltaE76(pressLab, printed), 0.5);
    for (double v : cmyk) EXPECT_TRUE(v >= 0 && v <= 100) << v;
  }
  // Outside the gamut each side clips in its own way, so only what both must do is checked:
  // inks in range, no ink for the paper white, the press's black for black (the compensation
  // maps the colour's black onto the press's darkest colour, black ink and all), and the Lab the
  // road reports for its CMYK is what the profile prints.
  struct Outside {
    double lab[3];
    double maxPrintedL;  // the printed colour is at most this light
  } outside[] = {
      {{50, 90, -90}, 100}, {{90, -80, 90}, 100}, {{20, 60, -100}, 100}, {{0, 0, 0}, 20}, {{100, 0, 0}, 100}};
  for (const Outside& o : outside) {
    double cmyk[4], pressLab[3], printed[3], peerCmyk[4], gamut = -1;
    std::string why;
    ASSERT_EQ(VelmoraLive::PressLabToCmyk(lib, "Press CMYK", o.lab, cmyk, pressLab, &why, &gamut), 0) << why;
    peer.CmykToLab(cmyk, printed);
    EXPECT_LT(DeltaE76(pressLab, printed), 1.0) << "L" << o.lab[0] << " a" << o.lab[1] << " b" << o.lab[2];
    EXPECT_LE(printed[0], o.maxPrintedL);
    for (double v : cmyk) EXPECT_TRUE(v >= 0 && v <= 100) << v;
    if (o.lab[0] == 100) {
      for (double v : cmyk) EXPECT_LT(v, 0.5) << "paper white";
      EXPECT_LT(gamut, VelmoraLive::kGamutToleranceDeltaE);
    } else {
      EXPECT_GT(gamut, VelmoraLive::kGamutToleranceDeltaE) << "L" << o.lab[0] << " a" << o.lab[1] << " b" << o.lab[2];
    }
    if (o.lab[0] == 0) {
      peer.LabToCmyk(o.lab, peerCmyk);
      for (int k = 0; k < 4; ++k) EXPECT_NEAR(cmyk[k], peerCmyk[k], 2.0) << "black, ink " << k;
      EXPECT_GT(cmyk[3], 50) << "black ink";
    }
  }
  std::printf("press CMYK of in-gamut colours: printed at most %.3f dE76 from lcms2's compensated CMYK\n", worst);
  lib.reset();
}

// Without a usable press process the colour gets no CMYK: the run fails and says which of the
// failures it is; a process the database lacks comes with the list of those it has.
TEST_F(CloudRoad, WithoutAPressProcessTheColourGetsNoCmykAndTheRunSaysWhy) {
  struct Case {
    const char* name;
    const char* process;
    bool removeProfile;
    std::vector<std::string> reasons;
  } cases[] = {
      {"unknown process",
       "No such process",
       false,
       {"the colour database has no press process \"No such process\" (its press processes: ", "\"Press CMYK\"",
        "\"Offset CMYK\""}},
      {"three inks", "TCS Inks", false, {"has 3 inks, not the four of CMYK"}},
      {"one ink", "crom_offs_k", false, {"\"crom_offs_k\" has 1 ink, not the four of CMYK"}},
      {"profile missing",
       "",
       true,
       {"the press process \"Press CMYK\" is in the colour database, but its profile cannot be read"}},
  };
  for (const Case& c : cases) {
    if (c.removeProfile) fs::remove(cmsRoot + "/r/icc/default_cmyk.icc");
    VelmoraLive::CloudSyncOptions o = Options();
    o.process = c.process;
    std::ostringstream out, err;
    VelmoraLive::CloudSyncResult r;
    EXPECT_EQ(VelmoraLive::QuorCloudSync_Run(o, out, &r, &err), -1) << c.name << "\n" << out.str();
    ASSERT_TRUE(r.found) << c.name;
    EXPECT_TRUE(r.process.empty()) << c.name;
    for (const std::string& reason : c.reasons)
      EXPECT_NE(err.str().find(reason), std::string::npos) << c.name << ": " << reason << "\n" << err.str();
    EXPECT_NE(err.str().find("error: no CMYK for colour \"Alpha Coated 100\""), std::string::npos) << err.str();
    // The colour's own lines stand; no CMYK of any other making is printed.
    EXPECT_NE(out.str().find("  Lab (D50/2 degree): L*="), std::string::npos) << out.str();
    EXPECT_EQ(out.str().find("CMYK:"), std::string::npos) << c.name << "\n" << out.str();
    EXPECT_EQ(out.str().find("formula"), std::string::npos) << out.str();
  }
  // Another four-ink process of the database is taken when named.
  CopyPressProfile(cmsRoot);
  VelmoraLive::CloudSyncOptions o = Options();
  o.process = "Offset CMYK";
  std::ostringstream out;
  VelmoraLive::CloudSyncResult r;
  ASSERT_EQ(VelmoraLive::QuorCloudSync_Run(o, out, &r), 0) << out.str();
  EXPECT_EQ(r.process, "Offset CMYK");
  EXPECT_NE(out.str().find("press process \"Offset CMYK\""), std::string::npos) << out.str();
}

// "Alpha Coated 102" lies outside the press's gamut: the line says so beside the distance to the
// nearest colour the press prints, which lcms2's colorimetric separation confirms; a colour
// inside it gets no such line.
TEST_F(CloudRoad, AColourOutsideThePressGamutIsSaidToBe) {
  const Lcms2Press peer;
  ASSERT_TRUE(peer.ok());
  std::ostringstream out;
  VelmoraLive::CloudSyncResult r;
  ASSERT_EQ(VelmoraLive::QuorCloudSync_Run(Options("Alpha Coated 102"), out, &r), 0) << out.str();
  double printed[3], plain[4];
  // lcms2's colorimetric separation of the colour does not print it either.
  peer.LabToCmyk(r.lab, plain, false);
  peer.CmykToLab(plain, printed);
  EXPECT_GT(DeltaE76(printed, r.lab), VelmoraLive::kGamutToleranceDeltaE) << out.str();
  EXPECT_GT(r.gamutDeltaE, VelmoraLive::kGamutToleranceDeltaE) << out.str();
  EXPECT_TRUE(r.outOfGamut);
  EXPECT_NE(out.str().find("  outside the gamut of \"Press CMYK\": the press cannot print this colour; the CMYK "
                           "prints the nearest colour it can, dE76 "),
            std::string::npos)
      << out.str();
  std::ostringstream inside;
  VelmoraLive::CloudSyncResult in;
  ASSERT_EQ(VelmoraLive::QuorCloudSync_Run(Options("Alpha Coated 100"), inside, &in), 0) << inside.str();
  EXPECT_FALSE(in.outOfGamut);
  EXPECT_EQ(inside.str().find("outside the gamut"), std::string::npos) << inside.str();
}

// Spaces and tabs around a typed colour name are not part of it.
TEST_F(CloudRoad, AColourNameWithSpacesAroundItIsFound) {
  for (const char* typed : {"  Gamma Film 100", "Gamma Film 100 ", "\tGamma Film 100  "}) {
    std::ostringstream out, err;
    VelmoraLive::CloudSyncResult r;
    ASSERT_EQ(VelmoraLive::QuorCloudSync_Run(Options(typed), out, &r, &err), 0) << typed << "\n" << err.str();
    EXPECT_TRUE(r.found);
    EXPECT_EQ(r.ink, "Gamma Film 100");
    EXPECT_NE(out.str().find("colour \"Gamma Film 100\": book g1"), std::string::npos) << out.str();
  }
}

TEST_F(CloudRoad, ASecondSyncDownloadsNothingAndANewRevisionReplacesTheBook) {
  std::ostringstream out;
  ASSERT_EQ(VelmoraLive::QuorCloudSync_Run(Options(), out), 0) << out.str();
  const int downloads = CountRequests("/files/");
  ASSERT_EQ(VelmoraLive::QuorCloudSync_Run(Options(), out), 0) << out.str();
  EXPECT_EQ(CountRequests("/files/"), downloads);
  ASSERT_TRUE(server.Configure(Service(AllSamples(6))));
  ASSERT_EQ(VelmoraLive::QuorCloudSync_Run(Options(), out), 0) << out.str();
  EXPECT_EQ(CountRequests("/files/"), downloads + 1);
  EXPECT_EQ(StoredBooks(), (std::vector<std::string>{"a1", "b1", "g1"}));
}

// A library named like one of the colour-standards firm's classic books is displayed with
// " (LIVE)" when that book's standard book is installed; with the standard book missing, or
// under any other name, the display name is the library's name. A second synchronisation keeps
// one book under the library's id.
TEST_F(CloudRoad, NameOfAClassicBookGetsTheLiveSuffix) {
  ASSERT_EQ(TCMS_InitCMSRootDirSpec(cmsRoot.c_str()), 0);
  ASSERT_EQ(TIDB_CreateBook("wqz1000c", nullptr, 1, 1, 1), 0);
  ASSERT_EQ(TIDB_FlushBook("wqz1000c"), 0);
  TCMS_Exit();
  auto libraries = [](int revision) {
    return Library("v1", "VELMORA Coated", revision, "alpha.cxf") + ", " +
           Library("v2", "VELMORA Uncoated", 1, "beta.cxf") + ", " + Library("g1", "Gamma Matte", 1, "gamma.cxf");
  };
  auto displayNames = [&] {
    std::vector<std::string> names;
    EXPECT_EQ(TCMS_InitCMSRootDirSpec(cmsRoot.c_str()), 0);
    for (const char* id : {"v1", "v2", "g1"}) {
      char display[256] = {};
      EXPECT_EQ(TIDB_GetBookDisplayName(id, display), 0);
      names.emplace_back(display);
    }
    TCMS_Exit();
    return names;
  };
  ASSERT_TRUE(server.Configure(Service(libraries(1))));
  std::ostringstream out;
  ASSERT_EQ(VelmoraLive::QuorCloudSync_Run(Options(""), out), 0) << out.str();
  const std::vector<std::string> expected{"VELMORA Coated (LIVE)", "VELMORA Uncoated", "Gamma Matte"};
  EXPECT_EQ(displayNames(), expected);
  ASSERT_TRUE(server.Configure(Service(libraries(2))));
  ASSERT_EQ(VelmoraLive::QuorCloudSync_Run(Options(""), out), 0) << out.str();
  EXPECT_EQ(displayNames(), expected);
  EXPECT_EQ(StoredBooks(), (std::vector<std::string>{"g1", "v1", "v2"}));
}

TEST_F(CloudRoad, AWithdrawnLibraryLosesItsBookButAFailedListingRemovesNothing) {
  std::ostringstream out;
  ASSERT_EQ(VelmoraLive::QuorCloudSync_Run(Options(), out), 0) << out.str();
  ASSERT_TRUE(server.Configure(Service(AllSamples(), "[{\"op\": \"list\", \"kind\": \"status\", \"code\": 500}]")));
  EXPECT_NE(VelmoraLive::QuorCloudSync_Run(Options(""), out), 0);
  EXPECT_EQ(StoredBooks(), (std::vector<std::string>{"a1", "b1", "g1"}));
  ASSERT_TRUE(server.Configure(Service(Library("a1", "Alpha Coated", 5, "alpha.cxf"))));
  ASSERT_EQ(VelmoraLive::QuorCloudSync_Run(Options(""), out), 0) << out.str();
  EXPECT_EQ(StoredBooks(), (std::vector<std::string>{"a1"}));
}

TEST_F(CloudRoad, ADamagedDownloadKeepsTheOldBookAndLeavesNoTemporaryBook) {
  std::ostringstream out;
  ASSERT_EQ(VelmoraLive::QuorCloudSync_Run(Options(""), out), 0) << out.str();
  ASSERT_TRUE(server.Configure(Service(AllSamples(6), "[{\"op\": \"file\", \"id\": \"a1\", \"kind\": \"not_cxf\"}]")));
  EXPECT_NE(VelmoraLive::QuorCloudSync_Run(Options("Alpha Coated 100"), out), 0);
  EXPECT_EQ(StoredBooks(), (std::vector<std::string>{"a1", "b1", "g1"}));
  ASSERT_EQ(TCMS_InitCMSRootDirSpec(cmsRoot.c_str()), 0);
  EXPECT_GT(TIDB_GetNrOfObjects("a1"), 0);
}

// A new revision whose ink group would be larger than the reader accepts (the limit lowered
// below the stored group's size) is not stored: the sync fails for that library, the stored
// book keeps its files byte for byte and reads back whole, and no temporary book is left.
TEST_F(CloudRoad, ANewRevisionTooLargeToBeReadKeepsTheStoredBook) {
  std::ostringstream out;
  ASSERT_EQ(VelmoraLive::QuorCloudSync_Run(Options(""), out), 0) << out.str();
  auto read = [](const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  const std::string group = cmsRoot + "/w/idb/idb_a1_gen.res", positions = cmsRoot + "/w/idb/sc_a1_pos.res";
  const std::string storedGroup = read(group), storedPositions = read(positions);
  ASSERT_FALSE(storedGroup.empty());
  ASSERT_FALSE(storedPositions.empty());
  ASSERT_EQ(TCMS_InitCMSRootDirSpec(cmsRoot.c_str()), 0);
  const int32_t inks = TIDB_GetNrOfObjects("a1");
  ASSERT_GT(inks, 0);
  TCMS_Exit();

  ASSERT_TRUE(server.Configure(Service(AllSamples(6))));
  IdbSetMaxGroupFileSize(storedGroup.size() - 1);
  const int synced = VelmoraLive::QuorCloudSync_Run(Options(""), out);
  IdbSetMaxGroupFileSize(0);
  EXPECT_NE(synced, 0);
  EXPECT_EQ(read(group), storedGroup);
  EXPECT_EQ(read(positions), storedPositions);
  EXPECT_EQ(StoredBooks(), (std::vector<std::string>{"a1", "b1", "g1"}));
  ASSERT_EQ(TCMS_InitCMSRootDirSpec(cmsRoot.c_str()), 0);
  EXPECT_EQ(TIDB_GetNrOfObjects("a1"), inks);
  for (const auto& entry : fs::directory_iterator(cmsRoot + "/w/idb"))
    EXPECT_EQ(entry.path().filename().string().find("_tmp"), std::string::npos) << entry.path();
}

TEST_F(CloudRoad, AWrongPasswordIsRefusedAndStoresNothing) {
  std::ostringstream out;
  VelmoraLive::CloudSyncOptions o = Options();
  o.password = "wrong";
  VelmoraLive::CloudSyncResult r;
  EXPECT_NE(VelmoraLive::QuorCloudSync_Run(o, out, &r), 0);
  EXPECT_EQ(r.login, -5);
  EXPECT_EQ(out.str().find("wrong"), std::string::npos);  // the password is never printed
  EXPECT_TRUE(StoredBooks().empty());
}

// Real peer: Argyll's spec2cie computes the D50/2 degree Lab of the same spectra. Both integrate
// at 1 nm, but spec2cie gives Lab against the ICC D50 white (96.42, 100, 82.49), while the colour
// database's Lab is against the white of the same D50 and observer integrated, which differs in
// the last digits of Z. So the ink's XYZ, put into Lab with the ICC white, must agree within
// 0.01 dE76; the ink's own Lab differs by the white as well (about 0.012 on these spectra, bound
// 0.015). Both figures are printed.
TEST_F(CloudRoad, ImportedInksMatchArgyllSpec2cie) {
#ifndef QX_SPEC2CIE
  GTEST_SKIP() << "spec2cie (package argyll) is not installed";
#else
  std::ostringstream out;
  ASSERT_EQ(VelmoraLive::QuorCloudSync_Run(Options(""), out), 0) << out.str();
  struct Sample {
    const char* book;
    const char* ink;
    const char* file;
    const char* object;
  } samples[] = {
      {"a1", "Alpha Coated 100", "alpha.cxf", "Alpha Coated 100 100%"},
      {"a1", "Alpha Coated 101", "alpha.cxf", "Alpha Coated 101 100%"},
      {"a1", "Alpha Coated 102", "alpha.cxf", "Alpha Coated 102 100%"},
  };
  const std::string in = folder + "/peer_in.ti3", result = folder + "/peer_out.ti3";
  {
    std::ofstream f(in);
    f << "CTI3\n\nDESCRIPTOR \"cloud road\"\nORIGINATOR \"e2e\"\nDEVICE_CLASS \"OUTPUT\"\nSPECTRAL_BANDS \"36\"\n"
         "SPECTRAL_START_NM \"380.0\"\nSPECTRAL_END_NM \"730.0\"\nSPECTRAL_NORM \"100.0\"\n\n"
         "NUMBER_OF_FIELDS 37\nBEGIN_DATA_FORMAT\nSAMPLE_ID";
    for (int i = 0; i < 36; ++i) f << " SPEC_" << 380 + 10 * i;
    f << "\nEND_DATA_FORMAT\n\nNUMBER_OF_SETS " << std::size(samples) << "\nBEGIN_DATA\n";
    int id = 1;
    for (const Sample& s : samples) {
      const auto v = SampleSpectrum(s.file, s.object);
      ASSERT_EQ(v.size(), 36u);
      f << id++;
      for (double x : v) f << " " << x * 100;
      f << "\n";
    }
    f << "END_DATA\n";
  }
  const std::string cmd = std::string(QX_SPEC2CIE) + " -i D50 -o 1931_2 '" + in + "' '" + result + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  const std::string peer = ReadFile(result);
  std::istringstream lines(peer.substr(peer.find("BEGIN_DATA\n") + 11));
  ASSERT_EQ(TCMS_InitCMSRootDirSpec(cmsRoot.c_str()), 0);
  double worst = 0, worstSameWhite = 0;
  for (const Sample& s : samples) {
    std::string line;
    std::getline(lines, line);
    std::istringstream fields(line);
    std::vector<double> v;
    for (double x; fields >> x;) v.push_back(x);
    ASSERT_EQ(v.size(), 43u);
    TInk* ink = TInk_New(s.book, s.ink);
    ASSERT_NE(ink, nullptr) << s.ink;
    double lab[3], xyz[36], iccLab[3];
    int32_t n = 0;
    ASSERT_EQ(TInk_GetLab(ink, lab), 0);
    ASSERT_EQ(TInk_GetColorData(ink, xyz, &n, "xyz"), 0);
    ASSERT_EQ(n, 3);
    TCMS_ObjDelete(ink);
    const double iccWhite[3] = {96.42, 100.0, 82.49};
    TLabSpace(iccWhite).XYZToLab(xyz, iccLab);
    const auto delta = [&v](const double* l) {
      return std::sqrt((l[0] - v[40]) * (l[0] - v[40]) + (l[1] - v[41]) * (l[1] - v[41]) +
                       (l[2] - v[42]) * (l[2] - v[42]));
    };
    worstSameWhite = std::max(worstSameWhite, delta(iccLab));
    worst = std::max(worst, delta(lab));
    EXPECT_LT(delta(iccLab), 0.01) << s.ink << ": " << iccLab[0] << " " << iccLab[1] << " " << iccLab[2]
                                   << " against spec2cie " << v[40] << " " << v[41] << " " << v[42];
    EXPECT_LT(delta(lab), 0.015) << s.ink << ": " << lab[0] << " " << lab[1] << " " << lab[2];
  }
  std::printf("largest difference to spec2cie: %.4f dE76 with its white, %.4f with the integrated white\n",
              worstSameWhite, worst);
#endif
}

}  // namespace

namespace {

// A failed import leaves no temporary book behind in the store.
TEST(CmsInkBookStoreImport, AFailedImportRemovesItsTemporaryBookOnly) {
  fs::create_directories(QX_TEST_TMP_DIR);
  std::string t = std::string(QX_TEST_TMP_DIR) + "/storeXXXXXX";
  const std::string dir = ::mkdtemp(t.data());
  const std::string root = dir + "/cms";
  fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
  fs::create_directories(root + "/w/idb");
  uint32_t status = 0;
  TCMSLibraryHandle lib = TCMS_LibraryOpen(root.c_str(), "", &status, false, true);
  ASSERT_TRUE(lib);
  VelmoraLive::CmsInkBookStore store(lib);
  ASSERT_EQ(TCMSLibrary::TIDB_CreateBook(lib, "_tmp0_", nullptr, 1, 4, 5), 0);  // someone else's
  std::string spectrum;
  for (int i = 0; i < 36; ++i) spectrum += " 0.5";
  auto object = [&](const char* id, const char* name) {
    return std::string("<cc:Object ObjectType=\"Target\" Name=\"") + name + "\" Id=\"" + id +
           "\"><cc:CreationDate>2026-01-15T09:30:00Z</cc:CreationDate><cc:ColorValues><cc:ReflectanceSpectrum "
           "StartWL=\"380\" ColorSpecification=\"CS1\">" +
           spectrum + "</cc:ReflectanceSpectrum></cc:ColorValues></cc:Object>";
  };
  // The second object's name is nothing but characters that cannot stand in an ink name.
  const std::string doc =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><cc:CxF xmlns:cc=\"http://colorexchangeformat.com/CxF3-core\">"
      "<cc:Resources><cc:ObjectCollection>" +
      object("1", "Good") + object("2", "__") + "</cc:ObjectCollection></cc:Resources></cc:CxF>";
  char book[256] = "untouched";
  EXPECT_EQ(store.ImportCxF3(doc.data(), doc.size(), 2, book), -1);
  EXPECT_STREQ(book, "untouched");
  EXPECT_TRUE(store.TIDB_BookExists("_tmp0_"));
  EXPECT_FALSE(store.TIDB_BookExists("_tmp1_"));
  lib.reset();
  std::error_code ec;
  fs::remove_all(dir, ec);
}

}  // namespace
