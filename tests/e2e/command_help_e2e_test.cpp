// Every command-line program of the tree answers --help with its usage on standard output and
// exit code 0, and a wrong use with its usage on standard error and exit code 2; asking for
// help does nothing else (no build, no installation, no file written). Stagerun ignores
// options of an unknown letter, as its command line is defined to; only its start without
// arguments is a wrong use.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

struct Outcome {
  int code = -1;
  std::string out, err;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs a shell command line in the scratch folder, standard output and error apart.
Outcome Shell(const std::string& command) {
  const std::string dir = std::string(QX_TEST_TMP_DIR);
  // Named after the process: the cases run side by side.
  const std::string tag = std::to_string(::getpid());
  const std::string out = dir + "/help-out-" + tag + ".txt", err = dir + "/help-err-" + tag + ".txt";
  const std::string line = "cd '" + dir + "' && " + command + " >'" + out + "' 2>'" + err + "' </dev/null";
  const int status = std::system(line.c_str());
  Outcome r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.out = Slurp(out);
  r.err = Slurp(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  return r;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

struct Program {
  std::string name;                                   // for the messages
  std::string command;                                // the program with any sub-command, quoted
  std::string says;                                   // a text its usage holds
  std::vector<std::string> flags = {"--help", "-h"};  // what asks it for help
};

std::vector<Program> Programs() {
  const std::string src = QX_SOURCE_DIR;
  std::vector<Program> p = {
      {"hostsim", Quoted(QX_HOSTSIM), "usage: hostsim"},
      {"hostsim run", Quoted(QX_HOSTSIM) + " run", "hostsim run (the default command): loads the plug-in modules"},
      {"hostsim check-scene", Quoted(QX_HOSTSIM) + " check-scene", "hostsim check-scene: reads a scene file"},
      {"hostsim cloud-sync", Quoted(QX_HOSTSIM) + " cloud-sync", "usage: hostsim cloud-sync"},
      {"make_samples", Quoted(QX_MAKE_SAMPLES), "usage:"},
      {"fuzz replay", Quoted(::qx_test::Join(QX_BINARY_DIR, "/fuzz/fuzz_qx_url")), "usage:"},
      {"cloudserver.py", QX_PYTHON3 " " + Quoted(src + "/tests/cloudserver/cloudserver.py"), "usage:"},
      {"gen_suites.py", QX_PYTHON3 " " + Quoted(src + "/platform/host/sdk/gen_suites.py"),
       "gen_suites.py suites.tbl OUT_DIR"},
      {"gen_binding.py", QX_PYTHON3 " " + Quoted(src + "/CxF/CxF3/tools/gen_binding.py"), "Usage: gen_binding.py"},
      {"gen_tables.py", QX_PYTHON3 " " + Quoted(src + "/foundation/tools/gen_tables.py"), "Run: python3 gen_tables.py"},
      {"make_bigint_cases.py", QX_PYTHON3 " " + Quoted(src + "/testdata/adt/make_bigint_cases.py"), "bigint_cases.txt"},
      {"fuzz/run.sh", "sh " + Quoted(src + "/fuzz/run.sh"), "fuzz/run.sh <build-folder>"},
      // The peer helpers of the library tests (Debian's Python, which has their modules).
      {"peer_tools.py", QX_PYTHON3 " " + Quoted(src + "/odl/decoders/tests/peer_tools.py"), "usage: peer_tools.py"},
      {"cmap_entries.py", QX_PYTHON3 " " + Quoted(src + "/fonts/formats/tests/peers/cmap_entries.py"),
       "usage: cmap_entries.py"},
      {"mutool_events.py", QX_PYTHON3 " " + Quoted(src + "/platform/pdflib/tests/mutool_events.py"),
       "usage: mutool_events.py"},
      {"qpdf_facts.py", QX_PYTHON3 " " + Quoted(src + "/platform/pdflib/tests/qpdf_facts.py"), "usage: qpdf_facts.py"},
      {"acq_reference.py", QX_PYTHON3 " " + Quoted(src + "/imageio/acquire/tests/acq_reference.py"),
       "usage: acq_reference.py"},
  };
#ifdef QX_STAGERUN
  // Stagerun's own options use single letters; its help is "--help" or "-?".
  p.push_back({"Stagerun", Quoted(QX_STAGERUN), "Usage", {"--help", "-?"}});
#endif
  for (const char* script : {"build", "demo", "test", "setup-deps", "library-graph", "tsan-splitter", "tsan-jobmeta"})
    p.push_back({std::string("scripts/") + script, Quoted(src + "/scripts/" + script), "\n"});
  // Asked for help, these once wrote pictures into a folder named after the flag, or started
  // the whole build.
  p.push_back({"scripts/viewer-pictures", Quoted(src + "/scripts/viewer-pictures"), "usage: scripts/viewer-pictures"});
  p.push_back({".ci/run", Quoted(src + "/.ci/run"), "What the CI runs"});
  return p;
}

TEST(CommandLinePrograms, HelpPrintsTheUsageOnStandardOutputAndExitsZero) {
  const std::string scratch = std::string(QX_TEST_TMP_DIR);
  for (const Program& p : Programs()) {
    if (p.name == "fuzz replay" && ::access(::qx_test::Join(QX_BINARY_DIR, "/fuzz/fuzz_qx_url"), X_OK) != 0) continue;
    for (const std::string& flag : p.flags) {
      const Outcome r = Shell(p.command + " '" + flag + "'");
      EXPECT_EQ(r.code, 0) << p.name << " " << flag << "\n" << r.err;
      EXPECT_NE(r.out.find(p.says), std::string::npos) << p.name << " " << flag << ": " << r.out;
      EXPECT_EQ(r.err, "") << p.name << " " << flag;
    }
  }
  // Nothing was written beside the captured outputs (make_bigint_cases.py writes its cases
  // into the current folder when it runs, viewer-pictures into the folder it is given).
  EXPECT_NE(::access((scratch + "/bigint_cases.txt").c_str(), F_OK), 0);
  EXPECT_NE(::access((scratch + "/--help").c_str(), F_OK), 0);
  EXPECT_NE(::access((scratch + "/-h").c_str(), F_OK), 0);
}

TEST(CommandLinePrograms, AWrongUseKeepsExitCodeTwoWithTheUsageOnStandardError) {
  const std::string src = QX_SOURCE_DIR;
  const std::pair<std::string, std::string> wrong[] = {
      {Quoted(QX_HOSTSIM), "usage: hostsim"},
      {Quoted(QX_HOSTSIM) + " run --frobnicate", "usage: hostsim"},
      {Quoted(QX_HOSTSIM) + " check-scene", "usage: hostsim"},
      {Quoted(QX_HOSTSIM) + " cloud-sync --frobnicate", "usage: hostsim cloud-sync"},
      {Quoted(QX_HOSTSIM) + " cloud-sync --frobnicate", "hostsim cloud-sync: unknown option \"--frobnicate\""},
      {Quoted(QX_HOSTSIM) + " cloud-sync --server https://127.0.0.1:1", "--user is needed"},
      {Quoted(QX_HOSTSIM) + " cloud-sync --server https://127.0.0.1:1", "usage: hostsim cloud-sync"},
      {Quoted(QX_HOSTSIM) + " cloud-sync --user u", "--server is needed"},
      {Quoted(QX_HOSTSIM) + " cloud-sync --user", "missing value of --user"},
      {Quoted(QX_MAKE_SAMPLES), "usage:"},
      {QX_PYTHON3 " " + Quoted(src + "/platform/host/sdk/gen_suites.py"), "usage: gen_suites.py"},
      {QX_PYTHON3 " " + Quoted(src + "/CxF/CxF3/tools/gen_binding.py"), "usage: gen_binding.py"},
      {QX_PYTHON3 " " + Quoted(src + "/odl/decoders/tests/peer_tools.py"), "usage: peer_tools.py"},
      {QX_PYTHON3 " " + Quoted(src + "/odl/decoders/tests/peer_tools.py") + " zlib 9", "usage: peer_tools.py"},
      {QX_PYTHON3 " " + Quoted(src + "/fonts/formats/tests/peers/cmap_entries.py"), "usage: cmap_entries.py"},
      {QX_PYTHON3 " " + Quoted(src + "/platform/pdflib/tests/mutool_events.py") + " frobnicate",
       "usage: mutool_events.py"},
      {QX_PYTHON3 " " + Quoted(src + "/platform/pdflib/tests/qpdf_facts.py") + " frobnicate", "usage: qpdf_facts.py"},
      {QX_PYTHON3 " " + Quoted(src + "/imageio/acquire/tests/acq_reference.py") + " 4 4", "usage: acq_reference.py"},
      {Quoted(src + "/scripts/tsan-splitter") + " --frobnicate", "usage: scripts/tsan-splitter"},
      // Refused before anything is built or installed.
      {Quoted(src + "/scripts/build") + " --bogus", "build: unknown argument \"--bogus\""},
      {Quoted(src + "/scripts/demo") + " --bogus", "demo: unknown option \"--bogus\""},
      {Quoted(src + "/scripts/demo") + " one two three", "demo: at most two arguments"},
      {Quoted(src + "/scripts/setup-deps") + " --bogus", "setup-deps: unknown argument \"--bogus\""},
      {Quoted(QX_MAKE_SAMPLES) + " --bogus", "unknown option --bogus"},
      {Quoted(src + "/scripts/library-graph") + " --bogus", "library-graph: unknown option \"--bogus\""},
      {Quoted(src + "/scripts/library-graph") + " /nonexistent", "library-graph: one source folder at most"},
      {Quoted(QX_HOSTSIM) + " run --plugins", "usage: hostsim"},
      // Checked before any plug-in loads: no start-up line of a plug-in on either output.
      {Quoted(QX_HOSTSIM) + " run --plugins " + Quoted(::qx_test::Join(QX_BINARY_DIR, "/plugins/bin")) + " --road fly",
       "hostsim: unknown road \"fly\" (start, lookup, menu)"},
      {Quoted(QX_HOSTSIM) + " check-scene --scene /dev/null --road start", "not --road"},
      {Quoted(src + "/scripts/viewer-pictures") + " --bogus", "viewer-pictures: unknown option \"--bogus\""},
      {Quoted(src + "/scripts/viewer-pictures") + " one two", "viewer-pictures: one folder at most"},
      {Quoted(src + "/.ci/run") + " --bogus", ".ci/run: unknown argument \"--bogus\""},
      {Quoted(src + "/scripts/tsan-jobmeta") + " --bogus", "usage: scripts/tsan-jobmeta"},
      {Quoted(src + "/scripts/setup-deps") + " --dry-run --bogus", "setup-deps: one argument at most"},
#ifdef QX_STAGERUN
      // With a display (the offscreen platform here) the usage is a message box as well, and
      // Qt's offscreen platform leaves its screen behind at exit, as the Qt tests suppress.
      {::qx_test::Join("LSAN_OPTIONS=suppressions=", QX_STAGERUN_LSAN_QT, " ") + Quoted(QX_STAGERUN), "Usage"},
#endif
  };
  std::vector<std::pair<std::string, std::string>> cases(std::begin(wrong), std::end(wrong));
  // A fuzz target's replay takes files and folders: libFuzzer's options and no input are wrong uses.
  if (::access(::qx_test::Join(QX_BINARY_DIR, "/fuzz/fuzz_qx_url"), X_OK) == 0) {
    cases.push_back(
        {Quoted(::qx_test::Join(QX_BINARY_DIR, "/fuzz/fuzz_qx_url")) + " --bogus", "unknown option --bogus"});
    cases.push_back({Quoted(::qx_test::Join(QX_BINARY_DIR, "/fuzz/fuzz_qx_url")) + " -runs=0", "usage: "});
    cases.push_back({Quoted(::qx_test::Join(QX_BINARY_DIR, "/fuzz/fuzz_qx_url")), "usage: "});
  }
  for (const auto& [command, says] : cases) {
    const Outcome r = Shell(command);
    EXPECT_EQ(r.code, 2) << command << "\n" << r.err;
    EXPECT_EQ(r.out, "") << command;
    EXPECT_NE(r.err.find(says), std::string::npos) << command << ": " << r.err;
    EXPECT_EQ(r.err.find("resources folder"), std::string::npos) << command << ": " << r.err;
    EXPECT_EQ(r.err.find("alert:"), std::string::npos) << command << ": " << r.err;
  }
}

// hostsim's help names every command with what it does; cloud-sync's says what it does, its
// options and what --colour and --process print, where the colour database is, its exit codes;
// run's describes the scene file instead of sending the user to a source header.
TEST(CommandLinePrograms, HostsimsHelpNamesEveryCommandAndSaysWhatEachDoes) {
  const Outcome all = Shell(Quoted(QX_HOSTSIM) + " --help");
  EXPECT_EQ(all.code, 0);
  for (const char* line : {"\n  run          load the plug-ins", "\n  check-scene  check a scene file",
                           "\n  cloud-sync   synchronise the colour-standards service's libraries",
                           "\n  preview      write the separations"})
    EXPECT_NE(all.out.find(line), std::string::npos) << line << " in:\n" << all.out;
  const Outcome sync = Shell("env QX_COMMON_DOCUMENTS=/srv/common " + Quoted(QX_HOSTSIM) + " cloud-sync --help");
  EXPECT_EQ(sync.code, 0);
  for (const char* part :
       {"logs in to the colour-standards service, synchronises every library", "--colour NAME",
        "its Lab (D50, 2 degree observer) and its CMYK on the press process", "with the nearest names and the books",
        "--process NAME", "\"Press CMYK\"", "--timeout SECONDS", "for a connection, and for", "--verbose",
        "$QX_COMMON_DOCUMENTS, else $XDG_DATA_HOME/quor, else\n~/.local/share/quor",
        "(now /srv/common/VelmoraLIVE/qx_data_cms_tarvel_v010)", "one is made", "Exit codes: 0 every library",
        "2 wrong usage", "usage: hostsim cloud-sync"})
    EXPECT_NE(sync.out.find(part), std::string::npos) << part << " in:\n" << sync.out;
  const Outcome run = Shell(Quoted(QX_HOSTSIM) + " run --help");
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(run.out.find("scene.h"), std::string::npos) << run.out;
  for (const char* part :
       {"A scene file is one JSON object", "\"layers\"", "section \"Scene files\" of platform/host/README.md",
        "COMMON/VelmoraLIVE/qx_data_cms_tarvel_v010"})
    EXPECT_NE(run.out.find(part), std::string::npos) << part << " in:\n" << run.out;
  // The README section the help names is there.
  const Outcome readme =
      Shell("grep -c '^## Scene files$' " + Quoted(std::string(QX_SOURCE_DIR) + "/platform/host/README.md"));
  EXPECT_EQ(readme.out, "1\n");
}

// .ci/run makes both runs, the sanitizer build and then the release build, names each and says
// how each went; a failure of either fails it, the other run is made all the same. A stand-in
// test command fails the run it is told to (its first argument is --release for the second).
TEST(CommandLinePrograms, CiRunsBothBuildsAndFailsWhenEitherFails) {
  const std::string stub = std::string(QX_TEST_TMP_DIR) + "/ci-test-" + std::to_string(::getpid());
  std::ofstream(stub) << "#!/bin/sh\n"
                         "echo \"test command $*\"\n"
                         "case \"$1\" in --release) exit \"$FAIL_RELEASE\" ;; *) exit \"$FAIL_CHECKED\" ;; esac\n";
  ASSERT_EQ(::chmod(stub.c_str(), 0755), 0);
  const std::string ci = Quoted(std::string(QX_SOURCE_DIR) + "/.ci/run");
  struct Case {
    int checked, released, code;
    const char* summary;
  } cases[] = {
      {0, 0, 0, "ci: sanitizer build passed; release build passed\n"},
      {0, 1, 1, "ci: sanitizer build passed; release build FAILED (exit status 1)\n"},
      {8, 0, 1, "ci: sanitizer build FAILED (exit status 8); release build passed\n"},
  };
  for (const Case& c : cases) {
    const Outcome r = Shell("FAIL_CHECKED=" + std::to_string(c.checked) +
                            " FAIL_RELEASE=" + std::to_string(c.released) + " QX_CI_TEST=" + Quoted(stub) + " " + ci);
    EXPECT_EQ(r.code, c.code) << r.out << r.err;
    EXPECT_EQ(r.out,
              "ci: the sanitizer build (build/check), every test\n"
              "test command \n"
              "ci: the release build (build/release), every test\n"
              "test command --release\n" +
                  std::string(c.summary))
        << r.err;
  }
  ::unlink(stub.c_str());
}

// scripts/setup-deps says what it checked; --dry-run lists what is missing (one package a line
// on standard output, nothing here after the set-up) and installs nothing (a test never
// installs: the plain run is left to scripts/test).
TEST(CommandLinePrograms, SetupDepsSaysWhatItCheckedAndItsDryRunInstallsNothing) {
  const std::string script = Quoted(std::string(QX_SOURCE_DIR) + "/scripts/setup-deps");
  const Outcome dry = Shell(script + " --dry-run");
  EXPECT_EQ(dry.code, 0) << dry.err;
  EXPECT_NE(dry.err.find("setup-deps: checked "), std::string::npos) << dry.err;
  EXPECT_NE(dry.err.find(" packages; 0 missing"), std::string::npos) << dry.err << dry.out;
  EXPECT_EQ(dry.out, "") << "missing packages:\n" << dry.out;
}

}  // namespace
