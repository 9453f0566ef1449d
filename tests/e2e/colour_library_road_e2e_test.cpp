// Road 1 end to end from the command line: the host looks up a book colour by name. After
// `hostsim cloud-sync` through the kernel against the loopback service, `hostsim run` with the
// preferences, kernel, ink manager and colour library plug-ins looks "Alpha Coated 100" up
// through slot 11 of "AI Swatch Libraries Suite", which the colour library replaced: in a Lab
// spot-colour document the ink's Lab (against Argyll's spec2cie on its spectrum), otherwise the
// host's CMYK, with the book recorded once in the document's book list; an unknown name, no
// synchronisation or no kernel fall back to the host's own procedure. Then the user at the
// dialogs (hostsim --interact): Add Color from Library and Replace Color, and the ink manager's
// panel shown by "Color Manager" with the host's fly-out menu.
#include "QuorCloudSync.h"
#include "cloud_server.h"
#include "idb_ink.h"
#ifdef QX_HOST_CONVERSION
#include "QuorKernelSuites.h"
#include "qxhost/document.h"
#include "qxhost/host.h"
#endif
#include "tcms_base.h"
#include "tidb_base.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#if defined(QX_HOSTSIM) && defined(QX_KERNEL_MODULE) && defined(QX_HUEMILL_MODULE)
// Qt reads the dialogs' pictures; it is linked only when the plug-ins are built.
#include <QImage>
#include <QString>

namespace fs = std::filesystem;

namespace {

struct HostRun {
  int status = -1;
  std::string out;
};

HostRun Shell(const std::string& command) {
  HostRun r;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (!pipe) return r;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) r.out.append(buffer, n);
  const int status = ::pclose(pipe);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

size_t Count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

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

class ColourLibraryRoad : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(QX_TEST_TMP_DIR);
    std::string t = std::string(QX_TEST_TMP_DIR) + "/road1XXXXXX";
    folder = ::mkdtemp(t.data());
    common = folder + "/common";
    root = VelmoraLive::CmsDataFolder(common);
    fs::create_directories(fs::path(root).parent_path());
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
    fs::create_directories(root + "/w/idb");
    fs::create_directories(folder + "/plug-ins/VelmoraLIVE/Huemill.plugin");
    std::string error;
    ASSERT_TRUE(server.Start(folder + "/service", ::qx_test::Join(QX_TESTDATA_DIR, "/cloud"), &error)) << error;
    ASSERT_TRUE(server.Configure(
        "{\"users\": {\"tester\": {\"password\": \"secret\"}}, \"libraries\": [{\"id\": \"a1\", \"name\": "
        "\"Alpha Coated\", \"revision\": 5, \"status\": 1, \"file\": \"alpha.cxf\"}], \"faults\": []}"));
  }
  void TearDown() override {
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  HostRun Sync() {
    return Shell("QX_CLOUD_PASSWORD=secret '" + std::string(QX_HOSTSIM) + "' cloud-sync --server '" + server.baseUrl() +
                 "' --user tester --ca-file '" + server.caFile() + "' --common-documents '" + common + "' --plugin '" +
                 QX_SETWELL_MODULE + "' --plugin '" + QX_KERNEL_MODULE + "'");
  }
  // Looks the name up through the host's slot 11 twice (the road and a script line), then
  // prints the document's book list entries; Qt draws offscreen (no display is set). With a user
  // at the host (--interact with no dialog steps) the plug-ins may show their alerts.
  HostRun LookUp(const std::string& name, int spotColorMode, bool withKernel = true, bool withUser = false) {
    std::ofstream(folder + "/scene.json")
        << R"({"document": {"width": 612, "height": 792, "colorModel": "cmyk"}, "dictionary": {"AI12_SpotColorMode": )"
        << spotColorMode << "}}";
    std::ofstream(folder + "/script.txt") << "lookup \"" << name << "\"\n";
    std::string plugins = "--plugin '" + std::string(QX_SETWELL_MODULE) + "'";
    if (withKernel) plugins += " --plugin '" + std::string(QX_KERNEL_MODULE) + "'";
    plugins += " --plugin '" + std::string(QX_TINTDESK_MODULE) + "' --plugin '" + QX_HUEMILL_MODULE + "'";
    if (withUser) {
      std::ofstream(folder + "/no-steps.txt") << "# no dialog is expected\n";
      plugins += " --interact '" + folder + "/no-steps.txt'";
    }
    return Shell(::qx_test::Join("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LSAN_OPTIONS=suppressions=",
                                 QX_LSAN_QT, " QX_COMMON_DOCUMENTS='") +
                 common + "' '" + QX_HOSTSIM + "' run " + plugins + " --folder 24=" + folder + "/plug-ins --scene '" +
                 folder + "/scene.json' --road lookup --name '" + name + "' --script '" + folder +
                 "/script.txt' --dump-scene '" + folder + "/out.json' --trace --verbose");
  }
  // hostsim with the four plug-ins over a CMYK scene, running the script; with steps, the user
  // is there and acts on the dialogs as they say (--interact).
  HostRun Interact(const std::string& script, const std::string& steps,
                   const std::string& scene = R"({"document": {"width": 612, "height": 792, "colorModel": "cmyk"}})") {
    std::ofstream(folder + "/scene.json") << scene;
    std::ofstream(folder + "/script.txt") << script;
    std::string options = " --plugin '" + std::string(QX_SETWELL_MODULE) + "' --plugin '" + QX_KERNEL_MODULE +
                          "' --plugin '" + QX_TINTDESK_MODULE + "' --plugin '" + QX_HUEMILL_MODULE + "'";
    if (!steps.empty()) {
      std::ofstream(folder + "/steps.txt") << steps;
      options += " --interact '" + folder + "/steps.txt'";
    }
    return Shell(
        ::qx_test::Join("env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM LSAN_OPTIONS=suppressions=", QX_LSAN_QT,
                        " QX_COMMON_DOCUMENTS='") +
        common + "' '" + QX_HOSTSIM + "' run" + options + " --folder 24=" + folder + "/plug-ins --scene '" + folder +
        "/scene.json' --script '" + folder + "/script.txt' --dump-scene '" + folder + "/out.json' --timeout 120");
  }
  bool Values(const std::string& out, const std::string& name, const char* kind, double* v, int n) {
    const std::string tag = "lookup \"" + name + "\" -> found " + kind + " ";
    const size_t at = out.find(tag);
    if (at == std::string::npos) return false;
    std::istringstream s(out.substr(at + tag.size()));
    for (int i = 0; i < n; ++i)
      if (!(s >> v[i])) return false;
    return true;
  }
  bool DatabaseLab(const char* book, const char* ink, double lab[3]) {
    if (TCMS_InitCMSRootDirSpec(root.c_str()) != 0) return false;
    TInk* found = TInk_New(book, ink);
    const bool ok = found && TInk_GetLab(found, lab) == 0;
    if (found) TCMS_ObjDelete(found);
    TCMS_Exit();
    return ok;
  }
  std::string folder, common, root;
  qxtest::CloudServer server;
};

TEST_F(ColourLibraryRoad, TheHostLooksUpABookColourByName) {
  // Before the synchronisation the books do not know the name: the host's own procedure.
  const HostRun before = LookUp("Alpha Coated 100", 1);
  ASSERT_EQ(before.status, 1) << before.out;  // the road reports "not found"
  EXPECT_EQ(Count(before.out, "lookup \"Alpha Coated 100\" -> not found"), 2u) << before.out;
  EXPECT_EQ(before.out.find("alert: Error: No QuorKernel"), std::string::npos) << before.out;
  // --trace shows the host's own procedure reached for each of the two look-ups.
  EXPECT_EQ(Count(before.out, "\"AI Swatch Libraries Suite\" FindStandardBookColor"), 2u) << before.out;

  const HostRun sync = Sync();
  ASSERT_EQ(sync.status, 0) << sync.out;
  EXPECT_EQ(sync.out.find("secret"), std::string::npos) << sync.out;

  // Lab spot colours: the ink's Lab, the book recorded once in the document's book list.
  const HostRun lab = LookUp("Alpha Coated 100", 1);
  ASSERT_EQ(lab.status, 0) << lab.out;
  EXPECT_EQ(Count(lab.out, "lookup \"Alpha Coated 100\" -> found lab "), 2u) << lab.out;
  // The second line says who asked whom, which book answered, the Lab and the flags in words.
  // The line in words says who was asked, which book answered, what kind of colour it is and
  // its Lab; the raw line (with --verbose) has the flags.
  EXPECT_EQ(Count(lab.out,
                  "look-up of \"Alpha Coated 100\" by the host: the colour library plug-in \"Huemill\" "
                  "(HuemillPlugin_DAD19o.so) answered from book \"Alpha Coated\" (id a1): a spot colour, Lab L*="),
            2u)
      << lab.out;
  EXPECT_EQ(Count(lab.out, " flags 1 (slot 11 of the swatch libraries)\n"), 2u) << lab.out;
  EXPECT_EQ(lab.out.find("Missing CMS resources"), std::string::npos) << lab.out;
  double v[3] = {}, expected[3] = {};
  ASSERT_TRUE(Values(lab.out, "Alpha Coated 100", "lab", v, 3)) << lab.out;
  ASSERT_TRUE(DatabaseLab("a1", "Alpha Coated 100", expected));
  for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i], expected[i], 0.01) << i << "\n" << lab.out;
  const std::string dumped = ReadFile(folder + "/out.json");
  EXPECT_EQ(Count(dumped, "\"VB_InkBooksInkName\": \"Alpha Coated 100\""), 1u) << dumped;
  EXPECT_EQ(Count(dumped, "\"VB_InkBooksBookName\": \"a1\""), 1u) << dumped;
  // The host's own procedure is not reached for a known colour (--trace shows each call of it).
  EXPECT_EQ(Count(lab.out, "\"AI Swatch Libraries Suite\" FindStandardBookColor"), 0u) << lab.out;

#ifdef QX_SPEC2CIE
  // The peer: Argyll's spec2cie on the ink's spectrum, against the ICC D50 white; the ink's Lab
  // is against the integrated D50 white, a few thousandths apart.
  const auto spectrum = SampleSpectrum("alpha.cxf", "Alpha Coated 100 100%");
  ASSERT_EQ(spectrum.size(), 36u);
  const std::string in = folder + "/peer_in.ti3", result = folder + "/peer_out.ti3";
  {
    std::ofstream f(in);
    f << "CTI3\n\nDESCRIPTOR \"road 1\"\nORIGINATOR \"e2e\"\nDEVICE_CLASS \"OUTPUT\"\nSPECTRAL_BANDS \"36\"\n"
         "SPECTRAL_START_NM \"380.0\"\nSPECTRAL_END_NM \"730.0\"\nSPECTRAL_NORM \"100.0\"\n\n"
         "NUMBER_OF_FIELDS 37\nBEGIN_DATA_FORMAT\nSAMPLE_ID";
    for (int i = 0; i < 36; ++i) f << " SPEC_" << 380 + 10 * i;
    f << "\nEND_DATA_FORMAT\n\nNUMBER_OF_SETS 1\nBEGIN_DATA\n1";
    // Every value with decimals: the CGATS reader takes "50" for an integer field.
    char value[32];
    for (double x : spectrum) {
      std::snprintf(value, sizeof value, " %.6f", x * 100);
      f << value;
    }
    f << "\nEND_DATA\n";
  }
  ASSERT_EQ(std::system(
                (std::string(QX_SPEC2CIE) + " -i D50 -o 1931_2 '" + in + "' '" + result + "' >/dev/null 2>&1").c_str()),
            0);
  const std::string peer = ReadFile(result);
  std::istringstream fields(peer.substr(peer.find("BEGIN_DATA\n") + 11));
  std::vector<double> p;
  for (double x; p.size() < 43 && fields >> x;) p.push_back(x);
  ASSERT_EQ(p.size(), 43u);
  const double d =
      std::sqrt((v[0] - p[40]) * (v[0] - p[40]) + (v[1] - p[41]) * (v[1] - p[41]) + (v[2] - p[42]) * (v[2] - p[42]));
  EXPECT_LT(d, 0.015) << v[0] << " " << v[1] << " " << v[2] << " against " << p[40] << " " << p[41] << " " << p[42];
#endif

  // CMYK spot colours: the host's conversion of the Lab values.
  const HostRun cmyk = LookUp("Alpha Coated 100", 0);
  ASSERT_EQ(cmyk.status, 0) << cmyk.out;
  double c[4] = {};
  ASSERT_TRUE(Values(cmyk.out, "Alpha Coated 100", "cmyk", c, 4)) << cmyk.out;
  double sum = 0;
  for (double x : c) {
    EXPECT_GE(x, 0.0);
    EXPECT_LE(x, 1.0);
    sum += x;
  }
  EXPECT_GT(sum, 0.0) << cmyk.out;
#ifdef QX_HOST_CONVERSION
  // They are the host's conversion of the book colour's own Lab.
  {
    const AIFloat in[3] = {AIFloat(expected[0]), AIFloat(expected[1]), AIFloat(expected[2])};
    AIFloat host[4] = {};
    bool inGamut = true;
    ASSERT_TRUE(qxhost::convertSample(kAILabColorSpace, in, kAICMYKColorSpace, host, &inGamut));
    for (int i = 0; i < 4; ++i) EXPECT_NEAR(c[i], host[i], 2e-3) << i << "\n" << cmyk.out;
  }
#endif

  // An unknown name goes to the host's own procedure.
  const HostRun unknown = LookUp("Alpha Coated 999", 1);
  EXPECT_EQ(unknown.status, 1) << unknown.out;
  EXPECT_EQ(Count(unknown.out, "lookup \"Alpha Coated 999\" -> not found"), 2u) << unknown.out;
  EXPECT_EQ(Count(unknown.out, "\"AI Swatch Libraries Suite\" FindStandardBookColor"), 2u) << unknown.out;

  // Without the kernel: the host's procedure answers; a user at the host is told once, a run
  // without one is not held up by the alert.
  for (const bool user : {false, true}) {
    const HostRun noKernel = LookUp("Alpha Coated 100", 1, false, user);
    EXPECT_EQ(noKernel.status, 1) << noKernel.out;
    EXPECT_EQ(Count(noKernel.out, "alert: message: Error: No QuorKernel plugin is installed"), user ? 1u : 0u)
        << noKernel.out;
    EXPECT_EQ(Count(noKernel.out, "lookup \"Alpha Coated 100\" -> not found"), 2u) << noKernel.out;
    EXPECT_EQ(Count(noKernel.out, "\"AI Swatch Libraries Suite\" FindStandardBookColor"), 2u) << noKernel.out;
  }
}

// The best matches of the Replace Color dialog come from the book search of the colour
// database; each difference equals lcms2's for the same pair, under every formula.
TEST_F(ColourLibraryRoad, BestMatchesEqualLcms2ColourDifferences) {
  ASSERT_EQ(Sync().status, 0);
  ASSERT_EQ(TCMS_InitCMSRootDirSpec(root.c_str()), 0);
  const double targets[][3] = {{50, 60, 20}, {70, -30, 40}, {20, 5, -45}, {90, 0, 0}};
  for (const auto& t : targets) {
    TInk* reference = TInk_NewFromProcData("lab", t, 1.0, "", nullptr);
    ASSERT_NE(reference, nullptr);
    double refLab[3];
    ASSERT_EQ(TInk_GetLab(reference, refLab), 0);
    for (int method = 0; method <= 4; ++method) {
      const char* names[10] = {};
      double d[10] = {};
      int32_t count = 0;
      ASSERT_EQ(TIDB_FindClosestInks(reference, "a1", method, 10, &count, names, d), 0) << method;
      ASSERT_GT(count, 0) << method;
      for (int32_t i = 0; i < count; ++i) {
        TInk* ink = TInk_New("a1", names[i]);
        ASSERT_NE(ink, nullptr) << names[i];
        double lab[3];
        ASSERT_EQ(TInk_GetLab(ink, lab), 0);
        TCMS_ObjDelete(ink);
        const cmsCIELab a{refLab[0], refLab[1], refLab[2]}, b{lab[0], lab[1], lab[2]};
        const double peer = method == 0   ? cmsDeltaE(&a, &b)
                            : method == 1 ? cmsCIE94DeltaE(&a, &b)
                            : method == 2 ? cmsCIE2000DeltaE(&a, &b, 1, 1, 1)
                            : method == 3 ? cmsCMCdeltaE(&a, &b, 1, 1)
                                          : cmsCMCdeltaE(&a, &b, 2, 1);
        EXPECT_NEAR(d[i], peer, 1e-6) << "method " << method << " ink " << names[i];
        if (i > 0) {
          EXPECT_LE(d[i - 1], d[i]) << method;
        }
      }
    }
    TCMS_ObjDelete(reference);
  }
  TCMS_Exit();

#ifdef QX_HOST_CONVERSION
  // The same search as the dialogs reach it: "QD InkBook Suite" of the kernel plug-in, loaded
  // by a host in this process over the synchronised books.
  ::setenv("QX_COMMON_DOCUMENTS", common.c_str(), 1);
  qxhost::Host& host = qxhost::Host::instance();
  qxhost::HostSettings settings;
  settings.folders[kAIPreferencesFolderType] = folder;
  settings.folders[kAIPluginDataFolderType] = folder + "/plug-ins";
  settings.folders[kAIPluginsFolderType] = folder + "/plug-ins";
  host.configure(settings);
  std::string error;
  ASSERT_TRUE(host.loadPlugin(QX_SETWELL_MODULE, error)) << error;
  ASSERT_TRUE(host.loadPlugin(QX_KERNEL_MODULE, error)) << error;
  ASSERT_TRUE(host.startApplication().empty());
  const auto* books = static_cast<const VornInkBookSuite*>(host.findSuite(kQDInkBookSuite, kQDInkBookSuiteVersion));
  ASSERT_NE(books, nullptr);
  const ASInt32 book = books->FindBook("a1");
  ASSERT_GE(book, 0);
  for (const auto& t : targets)
    for (int method = 0; method <= 4; ++method) {
      VornInkHandle inks[10];
      double d[10] = {};
      ASSERT_TRUE(books->FindClosestInks(book, t[0], t[1], t[2], method, 10, inks, d)) << method;
      int found = 0;
      for (int i = 0; i < 10 && inks[i].book >= 0; ++i, ++found) {
        const VornInkColorRecord* r = books->GetInkColorRecord(&inks[i]);
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(r->labValid);
        const cmsCIELab a{t[0], t[1], t[2]}, b{r->lab[0], r->lab[1], r->lab[2]};
        const double peer = method == 0   ? cmsDeltaE(&a, &b)
                            : method == 1 ? cmsCIE94DeltaE(&a, &b)
                            : method == 2 ? cmsCIE2000DeltaE(&a, &b, 1, 1, 1)
                            : method == 3 ? cmsCMCdeltaE(&a, &b, 1, 1)
                                          : cmsCMCdeltaE(&a, &b, 2, 1);
        EXPECT_NEAR(d[i], peer, 1e-6) << "suite, method " << method << " ink " << books->GetInkName(&inks[i]);
        if (i > 0) {
          EXPECT_LE(d[i - 1], d[i]) << method;
        }
      }
      EXPECT_GT(found, 0) << method;
    }
  host.shutdownApplication();
#endif
}

// Add Color from Library as the user runs it: the book chosen, the list searched, the colour
// picked and added, the dialog closed. The swatch lands in the group named after the book.
TEST_F(ColourLibraryRoad, AddColorFromLibraryDrivenByTheUserFilesTheSwatchInTheBooksGroup) {
  ASSERT_EQ(Sync().status, 0);
  const HostRun r = Interact("menu \"Add Color from Library..._QD\"\n",
                             "dialog AddColorFromLibrary\n"
                             "select books \"Alpha Coated\"\n"
                             "set search \"100\"\n"
                             "press add\n"
                             "press Done\n");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("menu \"Add Color from Library..._QD\" -> chosen"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("dialog: press \"add\""), std::string::npos) << r.out;
  const std::string dumped = ReadFile(folder + "/out.json");
  const std::size_t groups = dumped.find("\"swatchGroups\"");
  ASSERT_NE(groups, std::string::npos) << dumped;
  const std::string tail = dumped.substr(groups);
  const std::size_t book = tail.find("\"name\": \"Alpha Coated\"");
  ASSERT_NE(book, std::string::npos) << tail;
  EXPECT_NE(tail.find("\"Alpha Coated 100\"", book), std::string::npos) << tail;
  EXPECT_EQ(Count(dumped, "\"spot\": \"Alpha Coated 100\""), 1u) << "one swatch\n" << dumped;

  // A step that does not fit the dialog is reported and the dialog cancelled: nothing added.
  const HostRun wrong =
      Interact("menu \"Add Color from Library..._QD\"\n", "dialog AddColorFromLibrary\npress Nowhere\n");
  EXPECT_EQ(wrong.status, 1) << wrong.out;
  EXPECT_NE(wrong.out.find("no button \"Nowhere\""), std::string::npos) << wrong.out;
  EXPECT_EQ(ReadFile(folder + "/out.json").find("Alpha Coated 100"), std::string::npos);
  // Steps no dialog came for are reported too.
  const HostRun unused = Interact("count-layers\n", "accept\n");
  EXPECT_EQ(unused.status, 1) << unused.out;
  EXPECT_NE(unused.out.find("never ran"), std::string::npos) << unused.out;
}

// Replace Color as the user runs it: Gold picked in the document's inks, Silver as the document
// ink that replaces it, Replace, Done. The art filled with Gold is filled with Silver after it;
// the dialog's picture at that moment matches the reference.
TEST_F(ColourLibraryRoad, ReplaceColorDrivenByTheUserReplacesTheArtsColour) {
  ASSERT_EQ(Sync().status, 0);
  const std::string scene =
      R"({"document": {"width": 612, "height": 792, "colorModel": "cmyk"},
          "customColors": [{"name": "Gold", "cmyk": [0, 0.2, 0.8, 0.1], "spot": true},
                           {"name": "Silver", "cmyk": [0.1, 0.05, 0, 0.3], "spot": true}],
          "swatches": [{"name": "Gold", "color": {"spot": "Gold"}}, {"name": "Silver", "color": {"spot": "Silver"}}],
          "layers": [{"title": "Layer 1", "art": [
            {"kind": "path", "name": "gold", "closed": true, "points": [[0, 10], [10, 10], [10, 0]], "fill": {"spot": "Gold"}},
            {"kind": "path", "name": "silver", "closed": true, "points": [[20, 10], [30, 10], [30, 0]], "fill": {"spot": "Silver"}}]}]})";
  const std::string picture = folder + "/replace_color.png";
  const HostRun r = Interact("menu \"Replace Color..._QD\"\n",
                             "dialog ReplaceColor\n"
                             "resize 760 460\n"
                             "select source Gold\n"
                             "select mode 0\n"
                             "select target Silver\n"
                             "grab \"" +
                                 picture +
                                 "\"\n"
                                 "press replace\n"
                                 "press done\n",
                             scene);
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_NE(r.out.find("dialog: press \"replace\""), std::string::npos) << r.out;
  const std::string dumped = ReadFile(folder + "/out.json");
  const std::size_t layers = dumped.find("\"layers\"");
  ASSERT_NE(layers, std::string::npos) << dumped;
  const std::string art = dumped.substr(layers);
  EXPECT_EQ(Count(art, "\"spot\": \"Gold\""), 0u) << art;
  EXPECT_EQ(Count(art, "\"spot\": \"Silver\""), 2u) << art;

  const QImage shown(QString::fromStdString(picture));
  ASSERT_FALSE(shown.isNull()) << r.out;
  const QString reference = QString::fromUtf8(::qx_test::Join(QX_TESTDATA_DIR, "/colourlibrary/replace_color.png"));
  if (std::getenv("HUEMILL_WRITE_REFERENCE")) {
    ASSERT_TRUE(shown.save(reference, "PNG", 9));
  }
  QImage expected(reference);
  ASSERT_FALSE(expected.isNull()) << "missing reference " << reference.toStdString();
  const QImage a = shown.convertToFormat(QImage::Format_RGB32), b = expected.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(a.size(), b.size());
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  // Text rendering differs a little between font versions; the look itself must not.
  EXPECT_LT(sum / (3.0 * a.width() * a.height()), 3.0);
}

// The other modes: Gold by its own CMYK (the art is filled with process colour), then Silver by
// a colour of a book (the colour becomes a swatch of the book's group and fills the art), then
// the best match to that colour in the same book is the colour itself (nothing to replace).
TEST_F(ColourLibraryRoad, ReplaceColorByCMYKAndByABookColour) {
  ASSERT_EQ(Sync().status, 0);
  const std::string scene =
      R"({"document": {"width": 612, "height": 792, "colorModel": "cmyk"},
          "customColors": [{"name": "Gold", "cmyk": [0, 0.2, 0.8, 0.1], "spot": true},
                           {"name": "Silver", "cmyk": [0.1, 0.05, 0, 0.3], "spot": true}],
          "swatches": [{"name": "Gold", "color": {"spot": "Gold"}}, {"name": "Silver", "color": {"spot": "Silver"}}],
          "layers": [{"title": "Layer 1", "art": [
            {"kind": "path", "closed": true, "points": [[0, 10], [10, 10], [10, 0]], "fill": {"spot": "Gold"}},
            {"kind": "path", "closed": true, "points": [[20, 10], [30, 10], [30, 0]], "fill": {"spot": "Silver"}}]}]})";
  const HostRun r = Interact("menu \"Replace Color..._QD\"\n",
                             "dialog ReplaceColor\n"
                             "select source Gold\n"
                             "select mode \"CMYK Color\"\n"
                             "press replace\n"
                             "select source Silver\n"
                             "select mode \"Ink Book Color\"\n"
                             "select books \"Alpha Coated\"\n"
                             "set search \"Alpha Coated 100\"\n"
                             "press replace\n"
                             "select source \"Alpha Coated 100\"\n"
                             "select mode \"Find Best Match\"\n"
                             "select matchBook \"Alpha Coated\"\n"
                             "select matches 0\n"
                             "press replace\n"
                             "press done\n",
                             scene);
  ASSERT_EQ(r.status, 0) << r.out;
  const std::string dumped = ReadFile(folder + "/out.json");
  const std::string art = dumped.substr(dumped.find("\"layers\""));
  EXPECT_EQ(Count(art, "\"spot\": \"Gold\""), 0u) << art;
  EXPECT_EQ(Count(art, "\"spot\": \"Silver\""), 0u) << art;
  EXPECT_EQ(Count(art, "\"cmyk\": [0, 0.2"), 1u) << "Gold's own CMYK\n" << art;
  EXPECT_EQ(Count(art, "\"spot\": \"Alpha Coated 100\""), 1u) << art;
  const std::string groups = dumped.substr(dumped.find("\"swatchGroups\""));
  EXPECT_NE(groups.find("\"Alpha Coated 100\""), std::string::npos) << dumped;
}

// The target list shows a swatch no art uses only once "HIDE UNUSED INKS" is cleared; such a
// colour entry can replace an ink too. A step naming a row the list hides does not fit.
TEST_F(ColourLibraryRoad, AnUnusedSwatchIsATargetOnlyWithTheUnusedInksShown) {
  const std::string scene =
      R"({"document": {"width": 612, "height": 792, "colorModel": "cmyk"},
          "customColors": [{"name": "Gold", "cmyk": [0, 0.2, 0.8, 0.1], "spot": true},
                           {"name": "Copper", "cmyk": [0, 0.5, 0.7, 0.2], "spot": true}],
          "swatches": [{"name": "Gold", "color": {"spot": "Gold"}}, {"name": "Copper", "color": {"spot": "Copper"}}],
          "layers": [{"title": "Layer 1", "art": [
            {"kind": "path", "closed": true, "points": [[0, 10], [10, 10], [10, 0]], "fill": {"spot": "Gold"}}]}]})";
  const HostRun hidden = Interact("menu \"Replace Color..._QD\"\n",
                                  "dialog ReplaceColor\nselect source Gold\nselect target Copper\n", scene);
  EXPECT_EQ(hidden.status, 1) << hidden.out;
  EXPECT_NE(hidden.out.find("\"target\" has no row \"Copper\""), std::string::npos) << hidden.out;
  const HostRun shown = Interact("menu \"Replace Color..._QD\"\n",
                                 "dialog ReplaceColor\n"
                                 "select source Gold\n"
                                 "press hideUnused\n"
                                 "select target Copper\n"
                                 "press replace\n"
                                 "press done\n",
                                 scene);
  ASSERT_EQ(shown.status, 0) << shown.out;
  const std::string dumped = ReadFile(folder + "/out.json");
  const std::string art = dumped.substr(dumped.find("\"layers\""));
  EXPECT_EQ(Count(art, "\"spot\": \"Gold\""), 0u) << art;
  EXPECT_EQ(Count(art, "\"spot\": \"Copper\""), 1u) << art;
}

// "Color Manager" shows the ink manager's panel in the host; its fly-out menu is the host's and
// its entries run the panel's commands.
TEST_F(ColourLibraryRoad, ColorManagerShowsTheInkPanelWithItsFlyoutMenu) {
  const HostRun r = Interact(
      "panels\nmenu \"Color Manager_QD\"\npanels\n"
      "panel-menu \"VelmoraLIVE Color Manager\" \"Update Color List\"\n"
      "panels\nmenu \"Color Manager_QD\"\npanels\n",
      "");
  ASSERT_EQ(r.status, 0) << r.out;
  EXPECT_EQ(Count(r.out, "panel \"VelmoraLIVE Color Manager\" hidden"), 2u) << r.out;
  EXPECT_EQ(Count(r.out, "panel \"VelmoraLIVE Color Manager\" shown"), 2u) << r.out;
  EXPECT_NE(r.out.find("\"(off) Color Details...\" \"-\" \"(off) Convert Color to...\""), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("panel-menu \"VelmoraLIVE Color Manager\" \"Update Color List\" -> chosen"), std::string::npos)
      << r.out;
  // The update brought the list up to date: the entry is off until the art changes.
  EXPECT_NE(r.out.find("\"(off) Update Color List\""), std::string::npos) << r.out;
}

// The build's own plug-in folder: the host starts the modules built for its version and passes
// over the variants for other versions, saying why; such a variant loaded by its name refuses to
// start, and the refusal says in words that it is built for another version. No Qt warning
// reaches the output when the plug-ins start Qt.
TEST_F(ColourLibraryRoad, ThePluginFolderStartsTheVariantsOfTheHostsVersion) {
  const std::string bin = fs::path(QX_HUEMILL_MODULE).parent_path().string();
  const std::string host = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XDG_RUNTIME_DIR TMPDIR='" + folder +
                           ::qx_test::Join("' LSAN_OPTIONS=suppressions=", QX_LSAN_QT, " QX_COMMON_DOCUMENTS='") +
                           common + "' '" + QX_HOSTSIM + "' run ";
  const HostRun all =
      Shell(host + "--plugins '" + bin + "' --folder 24=" + folder + "/plug-ins --road start --verbose");
  EXPECT_EQ(all.status, 0) << all.out;
  EXPECT_EQ(all.out.find("refused to start"), std::string::npos) << all.out;
  for (const char* passed : {"Setwell_WAI18r.so: a variant for host version 18 (this host is version 19)",
                             "Tintdesk_WAI16r.so: a variant for host version 16 (this host is version 19)",
                             "HuemillPlugin_WAI18r.so: a variant for host version 18"})
    EXPECT_NE(all.out.find(std::string("hostsim: passing over ") + passed), std::string::npos) << passed << "\n"
                                                                                               << all.out;
  for (const char* warning : {"QT_DEVICE_PIXEL_RATIO", "XDG_RUNTIME_DIR", "QStandardPaths"})
    EXPECT_EQ(all.out.find(warning), std::string::npos) << all.out;
  // Without --verbose the variants are passed over without a word.
  const HostRun quiet = Shell(host + "--plugins '" + bin + "' --folder 24=" + folder + "/plug-ins --road start");
  EXPECT_EQ(quiet.status, 0) << quiet.out;
  EXPECT_EQ(quiet.out.find("passing over"), std::string::npos) << quiet.out;
  const HostRun old = Shell(host + "--plugin '" + bin + "/Setwell_WAI18r.so'");
  EXPECT_EQ(old.status, 3) << old.out;
  EXPECT_NE(old.out.find("refused to start: result 'S!Fd' (it is built for host version 18, this host is version 19)"),
            std::string::npos)
      << old.out;
}

}  // namespace

#endif
