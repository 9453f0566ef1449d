// The command-line host: roads, scripts, scene dumps and the reports of failing plug-ins.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

namespace {

struct Outcome {
  int code;
  std::string output;
};

// Runs hostsim with the test plug-in in the given mode; stdout and stderr together.
Outcome hostsim(const std::string& mode, const std::string& args) {
  std::string cmd = "QX_TESTPLUGIN_MODE='" + mode + ::qx_test::Join("' '", QX_HOSTSIM, "' ") + args + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {-1, "popen failed"};
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string tmp(const std::string& name) { return std::string(QX_TEST_TMP_DIR) + "/" + name; }
void write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }
const std::string kPlugin = std::string("--plugin '") + QX_HOST_TEST_PLUGIN + "' ";
const std::string kScene = std::string("--scene '") + QX_TESTDATA_DIR + "/host/scene-input.json' ";

TEST(Hostsim, RunsAScriptOverASceneAndDumpsTheDocument) {
  write(tmp("script.txt"),
        "# a script of calls\n"
        "count-layers\n"
        "get-int AI12_SpotColorMode\n"
        "notify \"QX Test Notifier\"\n"
        "menu QXTestItem_QD\n"
        "count-custom-colors\n"
        "lookup \"Velmora 185 C\"\n"
        "timer 3\n");
  std::remove(tmp("dumped.json").c_str());
  Outcome r = hostsim("", kPlugin + kScene + "--trace --verbose --script '" + tmp("script.txt") + "' --dump-scene '" +
                              tmp("dumped.json") + "'");
  EXPECT_EQ(r.code, 0) << r.output;
  for (const char* want :
       {"call \"AI Layer Suite\" CountLayers -> 0 (2)", "GetIntegerEntry \"AI12_SpotColorMode\" -> 0 (1)",
        "trace: message QX Test Plug-in \"AI Notifier\"/\"AI Notify\" -> 0",
        "trace: message QX Test Plug-in \"AI Menu\"/\"AI Go\" -> 0",
        "call \"AI Custom Color Suite\" CountCustomColors -> 0 (3)",
        "lookup \"Velmora 185 C\" -> not found (slot 11 of the swatch libraries)\n",
        "look-up of \"Velmora 185 C\" by the host: the host's own look-up (no plug-in answers look-ups) answered that"
        " no book holds that colour\n",
        "trace: message QX Test Plug-in \"SP Interface\"/\"Shutdown\" -> 0",
        "trace: call \"AI Art Suite\" NewArt(2, 3, _, _) -> 0",
        "trace: call \"SP Basic Suite\" AcquireSuite(\"AI Runtime Suite\", 12, _) -> 0",
        "trace: call \"AI Preference Suite\" GetIntegerPreference(\"QXTest\", \"count\", _) -> 0",
        "trace: call \"AI Swatch Libraries Suite\" FindStandardBookColor(_, _) -> 0"})
    EXPECT_NE(r.output.find(want), std::string::npos) << want << "\n" << r.output;
  std::stringstream dumped;
  dumped << std::ifstream(tmp("dumped.json")).rdbuf();
  EXPECT_NE(dumped.str().find("\"QX Spot\""), std::string::npos) << "the plug-in's custom colour is in the dump";
}

struct Failure {
  const char* name;
  const char* mode;
  std::string args;
  int code;
  std::string expect;
};

class HostsimFailure : public ::testing::TestWithParam<Failure> {};

TEST_P(HostsimFailure, IsReportedClearly) {
  Outcome r = hostsim(GetParam().mode, GetParam().args);
  EXPECT_EQ(r.code, GetParam().code) << r.output;
  EXPECT_NE(r.output.find(GetParam().expect), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostsimFailure,
    ::testing::Values(
        Failure{"start_error", "fail-start", kPlugin, 3, "qxhost_test_plugin.so) refused to start: result 'FAIL'"},
        Failure{"start_missing_suite", "require-missing", kPlugin, 3,
                "refused to start: result 'S!Fd' (a suite it needs is missing or of another version)"},
        Failure{"never_answers", "hang", kPlugin + "--timeout 1", 71,
                "plug-in qxhost_test_plugin in \"SP Interface\"/\"Startup\" did not answer within 1 s"},
        Failure{"crash", "crash", kPlugin + "--road menu --name QXTestItem_QD", 70,
                "plug-in QX Test Plug-in in \"AI Menu\"/\"AI Go\" crashed (signal 11); stopping"},
        Failure{"throws", "throw", kPlugin + "--script /dev/null", 0,
                "QX Test Plug-in threw an exception in \"AI Timer\"/\"AI Go\""},
        Failure{"bad_scene", "", kPlugin + "--scene /nonexistent/s.json", 1,
                "/nonexistent/s.json: cannot open the scene file"},
        Failure{"relative_plugin", "", "--plugin qxhost_test_plugin.so", 1, "loaded by its full path only"},
        Failure{"unknown_option", "", "--plugins /tmp --frobnicate", 2, "unknown option --frobnicate"},
        Failure{"unknown_command", "", "sync-clouds", 2, "unknown command sync-clouds"},
        Failure{"lookup_without_name", "", kPlugin + "--road lookup --name '  '", 2, "--road lookup needs --name"},
        Failure{"check_scene_run_option", "", "check-scene --scene /dev/null --road start", 2,
                "check-scene takes --scene and --dump-scene, not --road"}),
    [](const ::testing::TestParamInfo<Failure>& i) { return std::string(i.param.name); });

TEST(Hostsim, KeepsTheHostPreferencesBetweenRuns) {
  std::string prefs = tmp("host.prefs");
  std::remove(prefs.c_str());
  Outcome first = hostsim("", kPlugin + "--preferences '" + prefs + "'");
  ASSERT_EQ(first.code, 0) << first.output;
  std::stringstream saved;
  saved << std::ifstream(prefs).rdbuf();
  EXPECT_EQ(saved.str(), "QXTest/count\ti:7\n");
  Outcome second = hostsim("", kPlugin + "--preferences '" + prefs + "'");
  EXPECT_EQ(second.code, 0) << second.output;
  write(prefs, "QXTest/count\ti:7\nbroken line\n");
  Outcome damaged = hostsim("", kPlugin + "--preferences '" + prefs + "'");
  EXPECT_EQ(damaged.code, 1);
  EXPECT_NE(damaged.output.find(prefs + ":2: not a preference line"), std::string::npos) << damaged.output;
  std::stringstream kept;
  kept << std::ifstream(prefs).rdbuf();
  EXPECT_EQ(kept.str(), "QXTest/count\ti:7\nbroken line\n") << "a damaged file is left for the user";
}

TEST(Hostsim, OpensScenesThroughTheDocumentListSuite) {
  write(tmp("open-script.txt"), std::string("open \"") + QX_TESTDATA_DIR +
                                    "/host/scene-roundtrip.json\"\n"
                                    "count-layers\n"
                                    "open /nonexistent/none.json\n");
  Outcome r = hostsim("", kPlugin + "--script '" + tmp("open-script.txt") + "'");
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_NE(r.output.find("scene-roundtrip.json\" -> 0"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("CountLayers -> 0 (2)"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("Open \"/nonexistent/none.json\" -> 'STOP'"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("alert: error: /nonexistent/none.json: cannot open the scene file"), std::string::npos)
      << r.output;
}

TEST(Hostsim, DialogStepsAreCheckedFirstAndStepsNoDialogCameForAreReported) {
  write(tmp("bad-steps.txt"), "# the user\npress OK\nfrobnicate now\n");
  Outcome bad = hostsim("", kPlugin + "--interact '" + tmp("bad-steps.txt") + "'");
  EXPECT_EQ(bad.code, 1) << bad.output;
  EXPECT_NE(bad.output.find("bad-steps.txt:3: unknown step \"frobnicate\""), std::string::npos) << bad.output;
  EXPECT_EQ(bad.output.find("Startup"), std::string::npos) << "nothing ran";
  write(tmp("short-steps.txt"), "select list\n");
  Outcome shortStep = hostsim("", kPlugin + "--interact '" + tmp("short-steps.txt") + "'");
  EXPECT_EQ(shortStep.code, 1) << shortStep.output;
  EXPECT_NE(shortStep.output.find("short-steps.txt:1: select takes 2 arguments"), std::string::npos)
      << shortStep.output;
  // The test plug-in opens no dialog: the steps never run, and the run says so.
  write(tmp("steps.txt"), "dialog Anything\npress \"O K\"\n");
  write(tmp("panels-script.txt"), "panels\npanel-show Nope\npanel-menu Nope Item\n");
  Outcome unused =
      hostsim("", kPlugin + "--interact '" + tmp("steps.txt") + "' --script '" + tmp("panels-script.txt") + "'");
  EXPECT_EQ(unused.code, 1) << unused.output;
  EXPECT_NE(unused.output.find("step at line 1 \"dialog\" never ran"), std::string::npos) << unused.output;
  EXPECT_NE(unused.output.find("step at line 2 \"press\" never ran"), std::string::npos) << unused.output;
  EXPECT_NE(unused.output.find("panel-show \"Nope\" -> no such panel"), std::string::npos) << unused.output;
  EXPECT_NE(unused.output.find("panel-menu \"Nope\" \"Item\" -> no such enabled entry"), std::string::npos)
      << unused.output;
}

TEST(Hostsim, AScriptErrorNamesTheLine) {
  write(tmp("bad-script.txt"), "count-layers\nfrobnicate now\n");
  Outcome r = hostsim("", kPlugin + kScene + "--script '" + tmp("bad-script.txt") + "'");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find(tmp("bad-script.txt") + ":2: unknown script command \"frobnicate\""), std::string::npos)
      << r.output;
}

// The view, menu-item, tag and panel-grab lines: what they do, and the numbers they refuse
// (each bad line stops the script and names its line).
TEST(Hostsim, ScriptsMoveTheViewReadMenuItemsAndTagTransactions) {
  write(tmp("view-script.txt"),
        "view-zoom 4\n"
        "view-centre 120.5 -30\n"
        "view\n"
        "menu-item NoSuchItem\n"
        "tag SomeTag 7\n"
        "panel-grab Nope " +
            tmp("nope.png") + "\n");
  Outcome r = hostsim("", kPlugin + kScene + "--script '" + tmp("view-script.txt") + "'");
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_NE(r.output.find("view -> 0 zoom 4.0000 centre 120.500 -30.000"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("menu-item \"NoSuchItem\" -> none"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("tag \"SomeTag\" 7 -> 0"), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("panel-grab \"Nope\" -> no such panel"), std::string::npos) << r.output;
  const struct {
    const char* line;
    const char* error;
  } bad[] = {
      {"view-zoom much", "view-zoom takes numbers"},
      {"view-centre 1", "view-centre takes 2 arguments"},
      {"view-centre 1 2e9", "view-centre takes numbers"},
      {"tag SomeTag x", "tag takes a name and a 32-bit number"},
      {"tag SomeTag 99999999999", "tag takes a name and a 32-bit number"},
      {"menu-item", "menu-item takes 1 argument"},
  };
  for (const auto& b : bad) {
    write(tmp("bad-view-script.txt"), std::string("view\n") + b.line + "\n");
    Outcome e = hostsim("", kPlugin + kScene + "--script '" + tmp("bad-view-script.txt") + "'");
    EXPECT_EQ(e.code, 1) << b.line;
    EXPECT_NE(e.output.find(":2: " + std::string(b.error)), std::string::npos) << b.line << "\n" << e.output;
  }
  // A zoom the host's view does not take is the suite's answer, not a script error.
  write(tmp("zoom-script.txt"), "view-zoom 1000\n");
  Outcome z = hostsim("", kPlugin + kScene + "--script '" + tmp("zoom-script.txt") + "'");
  EXPECT_EQ(z.code, 0) << z.output;
  EXPECT_EQ(z.output.find("view-zoom -> 0\n"), std::string::npos) << z.output;
}

TEST(Hostsim, CheckSceneReportsTheLineOfABadScene) {
  write(tmp("bad-scene.json"), "{\"layers\": [{\"art\": [\n{\"kind\": \"circle\"}]}]}\n");
  Outcome r = hostsim("", "check-scene --scene '" + tmp("bad-scene.json") + "'");
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.output.find("bad-scene.json:2: unknown art kind \"circle\""), std::string::npos) << r.output;
}

}  // namespace

namespace {

// Runs hostsim and keeps only its standard error (standard output is dropped).
Outcome hostsimErrors(const std::string& args) {
  std::string cmd = ::qx_test::Join("'", QX_HOSTSIM, "' ") + args + " 2>&1 >/dev/null";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {-1, "popen failed"};
  std::string out;
  char buf[4096];
  while (std::size_t n = std::fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct BadModule {
  const char* name;
  std::function<void(const std::string& path)> make;  // makes the bad file at path
  std::string says;
};

}  // namespace

// A file that is not a whole shared library is refused before the dynamic loader maps it, with
// a message on standard error and exit code 1 (a module cut short used to crash the host).
TEST(Hostsim, RefusesModuleFilesThatAreNotWholeSharedLibraries) {
  const std::string good = slurp(QX_HOST_TEST_PLUGIN);
  ASSERT_GT(good.size(), 40000u);
  const auto writeBytes = [](const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
  };
  const BadModule cases[] = {
      {"cut_short", [&](const std::string& p) { writeBytes(p, good.substr(0, 20000)); }, "the file is cut short"},
      {"header_only", [&](const std::string& p) { writeBytes(p, good.substr(0, 64)); },
       "its program headers lie outside the file"},
      {"empty", [&](const std::string& p) { writeBytes(p, ""); }, "not a shared library (no ELF header)"},
      {"text", [&](const std::string& p) { writeBytes(p, std::string(200, 'x')); },
       "not a shared library (no ELF header)"},
      {"other_class",
       [&](const std::string& p) {
         std::string b = good;
         b[4] = 1;  // 32-bit
         writeBytes(p, b);
       },
       "another word size or byte order"},
      {"folder", [&](const std::string& p) { std::filesystem::create_directories(p); }, "a folder, not a module file"},
      {"missing", [](const std::string&) {}, "No such file or directory"},
  };
  for (const BadModule& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = tmp(std::string("bad_") + c.name + ".so");
    std::filesystem::remove_all(path);
    c.make(path);
    const Outcome r = hostsimErrors("--plugin '" + path + "'");
    EXPECT_EQ(r.code, 1) << r.output;
    EXPECT_NE(r.output.find(path + ": not a plug-in module: "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
    std::filesystem::remove_all(path);
  }
  // A special file is not read at all (the loader would wait on a pipe for ever).
  const Outcome dev = hostsimErrors("--plugin /dev/null");
  EXPECT_EQ(dev.code, 1);
  EXPECT_NE(dev.output.find("/dev/null: not a plug-in module: not a regular file"), std::string::npos) << dev.output;
  // The same check in a folder of plug-ins: the run stops with the file's message.
  const std::string folder = tmp("folder_with_cut_module");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  writeBytes(folder + "/Cut_DAD19o.so", good.substr(0, 20000));
  const Outcome inFolder = hostsimErrors("--plugins '" + folder + "'");
  EXPECT_EQ(inFolder.code, 1) << inFolder.output;
  EXPECT_NE(inFolder.output.find("Cut_DAD19o.so: not a plug-in module: the file is cut short"), std::string::npos)
      << inFolder.output;
}

// Of a folder's module variants the host loads the one built for its own version (19) and says
// why it passes over the others.
TEST(Hostsim, LoadsTheVariantForItsOwnVersionOfAFolder) {
  const std::string folder = tmp("variants");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (const char* variant : {"QXProbe_DAD19o.so", "QXProbe_WAI18r.so", "QXProbe_WAI16r.so"})
    std::filesystem::copy_file(QX_HOST_TEST_PLUGIN, folder + "/" + variant);
  const Outcome r = hostsim("", "--plugins '" + folder + "' --trace --verbose 2>&1");
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_NE(r.output.find("trace: loaded " + folder + "/QXProbe_DAD19o.so"), std::string::npos) << r.output;
  for (const char* variant : {"QXProbe_WAI18r.so", "QXProbe_WAI16r.so"})
    EXPECT_EQ(r.output.find("trace: loaded " + folder + "/" + variant), std::string::npos) << r.output;
  EXPECT_NE(r.output.find("hostsim: passing over QXProbe_WAI18r.so: a variant for host version 18 (this host is "
                          "version 19)"),
            std::string::npos)
      << r.output;
  EXPECT_NE(r.output.find("hostsim: passing over QXProbe_WAI16r.so: a variant for host version 16"), std::string::npos)
      << r.output;
}

// The variants passed over are a developer's business: without --verbose only the trace has them.
TEST(Hostsim, PassesOverVariantsQuietlyWithoutVerbose) {
  const std::string folder = tmp("quiet-variants");
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder);
  for (const char* variant : {"QXProbe_DAD19o.so", "QXProbe_WAI18r.so"})
    std::filesystem::copy_file(QX_HOST_TEST_PLUGIN, folder + "/" + variant);
  const Outcome r = hostsim("", "--plugins '" + folder + "'");
  EXPECT_EQ(r.code, 0) << r.output;
  EXPECT_EQ(r.output.find("passing over"), std::string::npos) << r.output;
  const Outcome traced = hostsim("", "--plugins '" + folder + "' --trace");
  EXPECT_NE(traced.output.find("trace: passed over QXProbe_WAI18r.so: built for host version 18"), std::string::npos)
      << traced.output;
}

// A wrong road is refused before any plug-in loads: nothing of a plug-in's start is printed.
TEST(Hostsim, RefusesAnUnknownRoadBeforeAnyPlugInLoads) {
  const Outcome r = hostsim("", kPlugin + "--trace --road fly");
  EXPECT_EQ(r.code, 2) << r.output;
  EXPECT_NE(r.output.find("hostsim: unknown road \"fly\" (start, lookup, menu)"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("trace: loaded"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("trace: message"), std::string::npos) << r.output;
  EXPECT_EQ(r.output.find("alert:"), std::string::npos) << r.output;
}

// Each command's --help says what the command does; check-scene's names what it checks.
TEST(Hostsim, EachCommandsHelpIsItsOwn) {
  const Outcome general = hostsim("", "--help");
  const Outcome run = hostsim("", "run --help");
  const Outcome check = hostsim("", "check-scene -h");
  EXPECT_EQ(general.code, 0);
  EXPECT_EQ(run.code, 0);
  EXPECT_EQ(check.code, 0);
  EXPECT_NE(general.output.find("check-scene  check a scene file without plug-ins"), std::string::npos)
      << general.output;
  EXPECT_NE(run.output.find("hostsim run (the default command): loads the plug-in modules"), std::string::npos)
      << run.output;
  EXPECT_NE(check.output.find("hostsim check-scene: reads a scene file"), std::string::npos) << check.output;
  EXPECT_NE(check.output.find("usage: hostsim check-scene --scene FILE [--dump-scene FILE]"), std::string::npos);
  EXPECT_EQ(check.output.find("--road"), std::string::npos) << check.output;
  EXPECT_NE(run.output, general.output);
}
