// "hostsim cloud-sync" as a user meets it, against the loopback colour-standards service: a
// colour database on a full or read-only disk (a small file system of its own, mounted in a
// mount namespace of the test's own), where the colour database is and what is said when it is
// missing or cannot be used, names the database does not know, the wait for a service that does
// not answer, and where the client's own lines go.
#include "QuorCloudSync.h"
#include "cloud_server.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

#ifdef QX_HOSTSIM

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::string Quote(const std::string& s) { return "'" + s + "'"; }

struct Outcome {
  int code = -1;
  std::string out, err;
};

std::string Library(const std::string& id, const std::string& name, int revision, const std::string& file) {
  return "{\"id\": \"" + id + "\", \"name\": \"" + name + "\", \"revision\": " + std::to_string(revision) +
         ", \"status\": 1, \"file\": \"" + file + "\"}";
}

std::string Service(int alphaRevision = 5, const std::string& faults = "[]") {
  return "{\"users\": {\"tester\": {\"password\": \"secret\"}}, \"libraries\": [" +
         Library("a1", "Alpha Coated", alphaRevision, "alpha.cxf") + ", " +
         Library("b1", "Beta Uncoated", 2, "beta.cxf") + ", " + Library("g1", "Gamma Matte", 1, "gamma.cxf") +
         "], \"faults\": " + faults + "}";
}

// The files below a folder, by path relative to it, with their contents.
std::map<std::string, std::string> Files(const std::string& root) {
  std::map<std::string, std::string> files;
  std::error_code e;
  for (auto it = fs::recursive_directory_iterator(root, e); !e && it != fs::recursive_directory_iterator();
       it.increment(e))
    if (it->is_regular_file()) files[fs::relative(it->path(), root).string()] = ReadFile(it->path().string());
  return files;
}

class CloudSyncCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(QX_TEST_TMP_DIR);
    std::string t = std::string(QX_TEST_TMP_DIR) + "/cloudsyncXXXXXX";
    folder = ::mkdtemp(t.data());
    common = folder + "/common";
    cmsRoot = VelmoraLive::CmsDataFolder(common);
    std::string error;
    ASSERT_TRUE(server.Start(folder + "/service", qx_test::Join(QX_TESTDATA_DIR, "/cloud"), &error)) << error;
    ASSERT_TRUE(server.Configure(Service()));
  }
  void TearDown() override {
    server.Stop();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // A whole colour database below common, as scripts/demo makes it (the press profile copied).
  void MakeDatabase(const std::string& where) const {
    const std::string root = VelmoraLive::CmsDataFolder(where);
    fs::create_directories(fs::path(root).parent_path());
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
    fs::create_directories(root + "/w/idb");
  }
  // The command line of a synchronisation into the common-documents folder given.
  std::string Command(const std::string& into, const std::string& more = "") const {
    return "env -u QX_HTTP_CA_FILE -u QX_HTTP_TIMEOUT ASAN_OPTIONS=detect_leaks=0 QX_CLOUD_PASSWORD=secret " +
           Quote(QX_HOSTSIM) + " cloud-sync --server " + Quote(server.baseUrl()) + " --user tester --ca-file " +
           Quote(server.caFile()) + " --common-documents " + Quote(into) + (more.empty() ? "" : " " + more);
  }
  // Runs a shell command line, standard output and error apart.
  Outcome Run(const std::string& command) const {
    const std::string out = folder + "/out.txt", err = folder + "/err.txt";
    const int status = std::system((command + " >" + Quote(out) + " 2>" + Quote(err) + " </dev/null").c_str());
    Outcome r;
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.out = ReadFile(out);
    r.err = ReadFile(err);
    fs::remove(out);
    fs::remove(err);
    return r;
  }
  // Whether this process may mount a small file system of its own in a new mount namespace
  // (root, and a kernel that allows it).
  bool CanMount() const {
    const std::string probe = folder + "/probe";
    fs::create_directories(probe);
    const bool ok =
        std::system(
            ("unshare -m sh -c " + Quote("mount -t tmpfs -o size=64k tmpfs " + probe) + " >/dev/null 2>&1").c_str()) ==
        0;
    fs::remove(probe);
    return ok;
  }
  // Runs the lines of a shell script in a mount namespace of its own, with a file system of 2 MB
  // mounted at folder/disk (gone with the namespace when the script ends).
  Outcome OnSmallDisk(const std::string& lines) const {
    const std::string disk = folder + "/disk", script = folder + "/disk.sh";
    fs::create_directories(disk);
    std::ofstream(script) << "set -e\nmount -t tmpfs -o size=2m tmpfs " << Quote(disk) << "\n" << lines;
    Outcome r = Run("unshare -m sh " + Quote(script));
    fs::remove(script);
    fs::remove(disk);
    return r;
  }

  std::string folder, common, cmsRoot;
  qxtest::CloudServer server;
};

// Every line of standard output that reports a library ("[33%] synchronising NAME: WORD"): its
// name and its word.
std::map<std::string, std::string> ProgressWords(const std::string& out) {
  std::map<std::string, std::string> words;
  std::istringstream in(out);
  const std::string marker = "] synchronising ";
  for (std::string l; std::getline(in, l);) {
    const std::size_t at = l.find(marker), colon = l.rfind(": ");
    if (l.empty() || l[0] != '[' || at == std::string::npos || colon == std::string::npos || colon < at) continue;
    words[l.substr(at + marker.size(), colon - at - marker.size())] = l.substr(colon + 2);
  }
  return words;
}

// A disk that fills up during the synchronisation, left with less and less room: each library is
// either fetched, with both files of its book stored, or failed, with none of them, the failure
// naming the system's reason; never "up to date" for a book that was not stored, and no
// temporary file is left behind.
TEST_F(CloudSyncCommand, AFullDiskIsNamedAndEachBookIsStoredWholeOrNotAtAll) {
  if (!CanMount()) GTEST_SKIP() << "no mount namespace with a file system of its own here (not root?)";
  MakeDatabase(folder + "/template");
  const std::string disk = folder + "/disk";
  const std::map<std::string, std::string> ids = {
      {"Alpha Coated", "a1"}, {"Beta Uncoated", "b1"}, {"Gamma Matte", "g1"}};
  bool sawBookFailure = false;
  for (const char* room : {"0", "8k", "16k", "24k", "32k", "40k", "48k", "64k"}) {
    SCOPED_TRACE(std::string("room left: ") + room);
    const std::string listing = folder + "/listing";
    fs::remove_all(listing);
    const Outcome r = OnSmallDisk(
        "cp -r " + Quote(folder + "/template") + " " + Quote(disk + "/common") + "\n" +
        "dd if=/dev/zero of=" + Quote(disk + "/fill") + " bs=4k 2>/dev/null || true\n" +
        (std::string(room) == "0" ? std::string()
                                  : "truncate -s -" + std::string(room) + " " + Quote(disk + "/fill") + "\n") +
        "set +e\n" + Command(disk + "/common", "--colour 'Alpha Coated 100'") + " >" + Quote(folder + "/o.txt") +
        " 2>" + Quote(folder + "/e.txt") + "\n" + "echo $? >" + Quote(folder + "/rc.txt") + "\n" + "cp -r " +
        Quote(disk + "/common") + " " + Quote(listing) + "\n");
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string out = ReadFile(folder + "/o.txt"), err = ReadFile(folder + "/e.txt");
    const int code = std::atoi(ReadFile(folder + "/rc.txt").c_str());
    const std::map<std::string, std::string> words = ProgressWords(out);
    ASSERT_EQ(words.size(), 3u) << out << err;
    const std::string idb = VelmoraLive::CmsDataFolder(listing) + "/w/idb/";
    bool failed = false;
    for (const auto& [name, word] : words) {
      const std::string id = ids.at(name);
      const bool gen = fs::exists(idb + "idb_" + id + "_gen.res"), pos = fs::exists(idb + "sc_" + id + "_pos.res");
      if (word == "fetched") {
        EXPECT_TRUE(gen && pos) << name << "\n" << out << err;
      } else {
        EXPECT_EQ(word, "failed") << name << "\n" << out << err;
        failed = true;
        // Stored whole or not at all: a book whose position file could not be written keeps
        // no ink file either (or its list of stored libraries could not be written).
        if (err.find("library \"" + name + "\" (" + id + "): its book is stored") == std::string::npos) {
          EXPECT_FALSE(gen || pos) << name << " left half a book\n" << err;
        }
        EXPECT_NE(err.find("library \"" + name + "\" (" + id + "): "), std::string::npos) << err;
        sawBookFailure |= err.find("library \"" + name + "\" (" + id +
                                   "): its ink book could not be stored in the colour database: No space left on "
                                   "device; the book it had stays") != std::string::npos;
      }
    }
    EXPECT_EQ(code, failed ? 1 : 0) << err;
    if (failed) {
      EXPECT_NE(err.find("No space left on device"), std::string::npos) << err;
    }
    EXPECT_EQ(err.find("the service's list of libraries could not be read"), std::string::npos) << err;
    // Neither a file's temporary (NAME.tmpXXXXXX) nor an import's temporary book (_tmpN_).
    for (const auto& [path, bytes] : Files(listing)) {
      EXPECT_EQ(path.find(".tmp"), std::string::npos) << path << " was left behind";
      EXPECT_EQ(path.find("_tmp"), std::string::npos) << path << " was left behind";
    }
  }
  EXPECT_TRUE(sawBookFailure) << "no room left made a book fail as it was stored";
}

// A new revision that does not fit on the disk leaves the stored book as it was, byte for byte.
TEST_F(CloudSyncCommand, ANewRevisionOnAFullDiskKeepsTheStoredBook) {
  if (!CanMount()) GTEST_SKIP() << "no mount namespace with a file system of its own here (not root?)";
  MakeDatabase(common);
  ASSERT_EQ(Run(Command(common)).code, 0);
  const std::map<std::string, std::string> before = Files(cmsRoot + "/w/idb");
  ASSERT_TRUE(before.count("idb_a1_gen.res") && before.count("sc_a1_pos.res"));
  ASSERT_TRUE(server.Configure(Service(6)));
  const std::string disk = folder + "/disk", kept = folder + "/kept";
  const Outcome r = OnSmallDisk(
      "cp -r " + Quote(common) + " " + Quote(disk + "/common") + "\n" + "dd if=/dev/zero of=" + Quote(disk + "/fill") +
      " bs=4k 2>/dev/null || true\n" + "set +e\n" + Command(disk + "/common") + "\necho \"rc=$?\" >&2\n" + "cp -r " +
      Quote(VelmoraLive::CmsDataFolder(disk + "/common") + "/w/idb") + " " + Quote(kept) + "\n");
  EXPECT_NE(r.err.find("rc=1"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.out.find("synchronising Alpha Coated: failed"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("synchronising Alpha Coated: up to date"), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("library \"Alpha Coated\" (a1): its ink book could not be stored in the colour database: No "
                       "space left on device; the book it had stays"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(Files(kept), before);
}

// A colour database on a read-only disk is refused before the login, naming the system's
// reason; nothing is said to be up to date.
TEST_F(CloudSyncCommand, AReadOnlyDatabaseIsRefusedWithTheSystemsReason) {
  if (!CanMount()) GTEST_SKIP() << "no mount namespace with a file system of its own here (not root?)";
  MakeDatabase(folder + "/template");
  const std::string disk = folder + "/disk";
  const Outcome r = OnSmallDisk("cp -r " + Quote(folder + "/template") + " " + Quote(disk + "/common") + "\n" +
                                "mount -o remount,ro " + Quote(disk) + "\nset +e\n" + Command(disk + "/common") +
                                "\necho \"rc=$?\" >&2\n");
  EXPECT_NE(r.err.find("rc=1"), std::string::npos) << r.out << r.err;
  EXPECT_NE(r.err.find("takes no files: Read-only file system"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find(VelmoraLive::CmsDataFolder(disk + "/common")), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("up to date"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("logged in"), std::string::npos) << r.out;
}

// The colour database is found by one rule and made where it is missing; one that is there but
// cannot be used is named with what is wrong and what to do, never a bare status.
TEST_F(CloudSyncCommand, AMissingDatabaseIsMadeAndABrokenOneIsNamed) {
  // None: one is made, said on standard error, and the synchronisation goes on.
  Outcome r = Run(Command(common));
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("hostsim cloud-sync: a new colour database in " + cmsRoot), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("synchronised every library"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(cmsRoot + "/w/idb/sc_a1_pos.res"));
  // The same rule without --common-documents: QX_COMMON_DOCUMENTS, else XDG_DATA_HOME/quor, else
  // HOME/.local/share/quor.
  const std::string home = folder + "/home";
  const std::string bare = "env -u QX_COMMON_DOCUMENTS -u XDG_DATA_HOME HOME=" + Quote(home) +
                           " ASAN_OPTIONS=detect_leaks=0 QX_CLOUD_PASSWORD=secret " + Quote(QX_HOSTSIM) +
                           " cloud-sync --server " + Quote(server.baseUrl()) + " --user tester --ca-file " +
                           Quote(server.caFile());
  // A wrong use is refused before anything is made.
  for (const std::string& wrong :
       {std::string(" --colour ''"), std::string(" --timeout 0"), " --colour X --plugin " + Quote(QX_HOSTSIM)}) {
    r = Run(bare + wrong);
    EXPECT_EQ(r.code, 2) << wrong << "\n" << r.err;
    EXPECT_FALSE(fs::exists(home)) << wrong << " made " << home;
  }
  r = Run(bare);
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_TRUE(fs::exists(VelmoraLive::CmsDataFolder(home + "/.local/share/quor") + "/w/idb/sc_a1_pos.res")) << r.err;
  r = Run(bare + " --help");
  EXPECT_NE(r.out.find("(now " + VelmoraLive::CmsDataFolder(home + "/.local/share/quor") + ")"), std::string::npos)
      << r.out;

  // An empty folder where the database belongs (what a host that found none left).
  const std::string empty = folder + "/empty";
  fs::create_directories(VelmoraLive::CmsDataFolder(empty));
  r = Run(Command(empty));
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("the colour database in " + VelmoraLive::CmsDataFolder(empty) +
                       " cannot be used: it has no subfolder \"r\""),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("move that folder away"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("(status"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("logged in"), std::string::npos) << r.out;
  // A database without its process list.
  MakeDatabase(folder + "/nolist");
  fs::remove(VelmoraLive::CmsDataFolder(folder + "/nolist") + "/r/cmn/qxcms_proc.res");
  fs::remove(VelmoraLive::CmsDataFolder(folder + "/nolist") + "/w/cmn/qxcms_proc.res");
  r = Run(Command(folder + "/nolist"));
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("it has no process list (cmn/qxcms_proc.res in r or w)"), std::string::npos) << r.err;

#if defined(QX_SETWELL_MODULE)
  // The host's own run and the viewer's preview say the same before any plug-in starts.
  r = Run("env ASAN_OPTIONS=detect_leaks=0 QX_COMMON_DOCUMENTS=" + Quote(empty) + " " + Quote(QX_HOSTSIM) +
          " run --plugin " + Quote(QX_SETWELL_MODULE) + " --plugin " + Quote(QX_KERNEL_MODULE));
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("cannot be used: it has no subfolder \"r\""), std::string::npos) << r.err;
  r = Run("env ASAN_OPTIONS=detect_leaks=0 QX_COMMON_DOCUMENTS=" + Quote(empty) + " " + Quote(QX_HOSTSIM) +
          " preview --job /dev/null --out " + Quote(folder + "/preview"));
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("cannot be used: it has no subfolder \"r\""), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("did not start"), std::string::npos) << r.err;
  fs::remove_all(folder + "/preview");
#endif
#if defined(QX_HUEMILL_MODULE)
  // Road 1 without a database says so first, before the look-up's answer.
  fs::create_directories(folder + "/plug-ins/VelmoraLIVE/Huemill.plugin");
  std::ofstream(folder + "/scene.json") << R"({"document": {"width": 612, "height": 792, "colorModel": "cmyk"}})";
  r = Run("env ASAN_OPTIONS=detect_leaks=0 QX_COMMON_DOCUMENTS=" + Quote(folder + "/none") + " " + Quote(QX_HOSTSIM) +
          " run --plugin " + Quote(QX_SETWELL_MODULE) + " --plugin " + Quote(QX_KERNEL_MODULE) + " --plugin " +
          Quote(QX_TINTDESK_MODULE) + " --plugin " + Quote(QX_HUEMILL_MODULE) +
          " --folder 24=" + Quote(folder + "/plug-ins") + " --scene " + Quote(folder + "/scene.json") +
          " --road lookup --name 'Alpha Coated 100'");
  EXPECT_EQ(r.code, 1) << r.out << r.err;
  EXPECT_EQ(r.err.rfind("hostsim: warning: there is no colour database in " +
                            VelmoraLive::CmsDataFolder(folder + "/none") + " (no such folder)",
                        0),
            0u)
      << r.err;
  EXPECT_FALSE(fs::exists(folder + "/none")) << "the look-up made a folder of the database";
#endif
}

// Names the database does not know get the nearest names it has and the books; a book's name
// is said to be one; an empty colour is a wrong use; an unknown press process is answered with
// the processes --process can take, and no others.
TEST_F(CloudSyncCommand, UnknownNamesGetTheNearestNamesAndOnlyWhatCanBeChosen) {
  MakeDatabase(common);
  struct Case {
    std::string arguments;
    int code;
    std::vector<std::string> said, notSaid;
  };
  const std::vector<Case> cases = {
      {"--colour 'Alpha Coated'",
       1,
       {"error: colour \"Alpha Coated\": not found in any book",
        "\"Alpha Coated\" is a book (a1, \"Alpha Coated\"), not a colour; its colours: \"Alpha Coated 100\", \"Alpha "
        "Coated 101\", \"Alpha Coated 102\""},
       {}},
      {"--colour 'Gamma Film 10'", 1, {"nearest names: \"Gamma Film 100\", \"Gamma Film 101\""}, {}},
      {"--colour 'beta uncoated 10l'", 1, {"nearest names: ", "\"Beta Uncoated 101\"", "\"Beta Uncoated 100\""}, {}},
      {"--colour 'No Such Colour'",
       1,
       {"the books: \"Alpha Coated\" (a1, ", "\"Beta Uncoated\" (b1, ", "\"Gamma Matte\" (g1, "},
       {"nearest names"}},
      {"--colour ''", 2, {"--colour needs a colour name"}, {"logged in"}},
      {"--colour '  '", 2, {"--colour needs a colour name"}, {}},
      {"--colour 'Gamma Film 100' --process 'Pres CMYK'",
       1,
       {"no press process \"Pres CMYK\" (its press processes: ", "\"Press CMYK\"", "\"Offset CMYK\"",
        "; nearest: \"Press CMYK\""},
       {"\"lab\"", "\"xyz\"", "\"spec\"", "\"TCS Inks\"", "gray", "srgb"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome r = Run(Command(common, c.arguments));
    EXPECT_EQ(r.code, c.code) << r.err;
    for (const std::string& s : c.said) EXPECT_NE(r.err.find(s), std::string::npos) << s << " in:\n" << r.err;
    for (const std::string& s : c.notSaid) EXPECT_EQ((r.err + r.out).find(s), std::string::npos) << s << ":\n" << r.err;
  }
}

// Standard output holds the progress and the colour; each error is said once on standard error,
// in words, with no empty line; the client's own lines come only when asked for, on standard
// error. A port out of range is called one; a service that stops answering is left after
// --timeout seconds, said to have timed out.
TEST_F(CloudSyncCommand, ErrorsGoToStandardErrorOnceAndTheWaitCanBeShortened) {
  MakeDatabase(common);
  ASSERT_TRUE(server.Configure(Service(5, R"([{"op": "file", "id": "a1", "kind": "not_cxf"}])")));
  Outcome r = Run(Command(common));
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_EQ(r.out.find("VelmoraLIVE - "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\n\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("VelmoraLIVE - "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("\n\n"), std::string::npos) << r.err;
  const std::string line = "library \"Alpha Coated\" (a1): its file is not a CxF3 document";
  ASSERT_NE(r.err.find(line), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(line, r.err.find(line) + 1), std::string::npos) << "said twice:\n" << r.err;
  r = Run(Command(common, "--verbose"));
  EXPECT_EQ(r.out.find("VelmoraLIVE - "), std::string::npos) << r.out;
  EXPECT_NE(r.err.find("VelmoraLIVE - ERROR - ZRCXF_Import_From_String failed: 16\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("\n\n"), std::string::npos) << r.err;
#if defined(QX_SETWELL_MODULE)
  // Through the kernel plug-in, whose client is its own: its lines stay off standard output
  // too, and the failure is not taken for an unread list of libraries.
  r = Run(Command(common, "--plugin " + Quote(QX_SETWELL_MODULE) + " --plugin " + Quote(QX_KERNEL_MODULE)));
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.out.find("logged in as tester through the kernel"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("VelmoraLIVE - "), std::string::npos) << r.out;
  EXPECT_EQ(r.err.find("the service's list of libraries could not be read"), std::string::npos) << r.err;
  // The library whose import failed is named with its reason, once, and is not said fetched.
  EXPECT_NE(r.err.find("the synchronisation failed (16) for 1 library"), std::string::npos) << r.err;
  ASSERT_NE(r.err.find(line), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(line, r.err.find(line) + 1), std::string::npos) << "said twice:\n" << r.err;
  EXPECT_EQ(ProgressWords(r.out)["Alpha Coated"], "failed") << r.out;
  EXPECT_EQ(r.err.find("names none"), std::string::npos) << r.err;
#endif

  r = Run(Command(common).replace(Command(common).find(server.baseUrl()), server.baseUrl().size(),
                                  "https://127.0.0.1:99999"));
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find("the port 99999 is out of range (1 to 65535)"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find("not an absolute https URL"), std::string::npos) << r.err;
  r = Run(Command(common, "--timeout 0"));
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find("--timeout takes whole seconds from 1 to 3600"), std::string::npos) << r.err;

  // The file of "Beta Uncoated" does not come for 30 seconds; the run waits one.
  ASSERT_TRUE(server.Configure(Service(5, R"([{"op": "file", "id": "b1", "kind": "hang", "delay": 30}])")));
  fs::remove_all(cmsRoot + "/w/idb");
  fs::remove_all(cmsRoot + "/w/velmoraLIVE");
  fs::create_directories(cmsRoot + "/w/idb");
  r = Run(Command(common, "--timeout 1"));
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("library \"Beta Uncoated\" (b1): the download of "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("timed out"), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("synchronising Beta Uncoated: failed"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("synchronising Gamma Matte: fetched"), std::string::npos) << r.out;
}

#endif

}  // namespace
