// Conversions of a book colour compared with what the kernel's "QD InkBook Suite" gives for the
// same ink: the book colour is added to the document through the suite (from ink books
// synchronised from the loopback colour-standards service), then converted through "QD Ink
// Suite" to CMYK, to a process ink and to another book colour, and undone.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "QuorCloudSync.h"
#include "QuorKernelSuites.h"
#include "ZRInkSuite.h"
#include "cloud_server.h"
#include "qxhost/document.h"
#include "qxhost/host.h"
#include "scene.h"

#if defined(QX_HOSTSIM) && defined(QX_KERNEL_MODULE)

namespace fs = std::filesystem;

namespace {

// Writes the document out and reads the file back, so two states can be compared as whole strings.
// EXPECT is used because the ASSERT macros can't return from a function that gives a value; after
// a failed write the test carries on with whatever text can be read.
std::string SceneText(const qxhost::Document& d, const std::string& path) {
  std::string err;
  EXPECT_TRUE(qxhost::scene::writeScene(d, path, err)) << err;
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Returns the command's own exit code, or -1 if it did not exit normally, for instance when a
// signal ended it. The output is discarded, so only the code tells a caller what happened.
int ShellStatus(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(InkConversionBooks, ConversionsGiveTheColourTheInkBooksGive) {
  fs::create_directories(QX_TEST_TMP_DIR);
  // mkdtemp replaces the six X characters in place, so it needs this writable string, and the
  // parent directory has to exist already.
  std::string t = std::string(QX_TEST_TMP_DIR) + "/inkbooksXXXXXX";
  const std::string folder = ::mkdtemp(t.data());
  const std::string common = folder + "/common";
  const std::string root = VelmoraLive::CmsDataFolder(common);
  // The recursive copy creates root itself but not missing directories above it, so the parent is
  // made first.
  fs::create_directories(fs::path(root).parent_path());
  fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
  fs::create_directories(root + "/w/idb");
  fs::create_directories(folder + "/plug-ins");
  fs::create_directories(folder + "/VelmoraLIVE/Brindle.plugin");
  qxtest::CloudServer server;
  std::string error;
  ASSERT_TRUE(server.Start(folder + "/service", ::qx_test::Join(QX_TESTDATA_DIR, "/cloud"), &error)) << error;
  ASSERT_TRUE(server.Configure(
      "{\"users\": {\"tester\": {\"password\": \"secret\"}}, \"libraries\": [{\"id\": \"a1\", \"name\": "
      "\"Alpha Coated\", \"revision\": 5, \"status\": 1, \"file\": \"alpha.cxf\"}], \"faults\": []}"));
  // The sync runs as a separate process and must end with status 0 before the plug-ins are loaded
  // here. It shares the common folder with this process, which is pointed at it through
  // QX_COMMON_DOCUMENTS. The single quotes keep paths with spaces whole.
  ASSERT_EQ(ShellStatus("QX_CLOUD_PASSWORD=secret '" + std::string(QX_HOSTSIM) + "' cloud-sync --server '" +
                        server.baseUrl() + "' --user tester --ca-file '" + server.caFile() + "' --common-documents '" +
                        common + "' --plugin '" + QX_SETWELL_MODULE + "' --plugin '" + QX_KERNEL_MODULE + "'"),
            0);

  ::setenv("QX_COMMON_DOCUMENTS", common.c_str(), 1);
  qxhost::Host& host = qxhost::Host::instance();
  qxhost::HostSettings s;
  s.folders[kAIPreferencesFolderType] = folder;
  s.folders[kAIPluginDataFolderType] = folder + "/plug-ins";
  s.folders[kAIPluginsFolderType] = folder + "/plug-ins";
  s.folders[24] = folder;
  s.colorProfiles[2] = "Offset CMYK";  // the host's working CMYK, a process of the colour data
  host.unloadPlugins();                // what an earlier test of this process left
  while (qxhost::Document* open = host.currentDocument()) host.closeDocument(*open);
  // The host is one object for the whole process, so it is emptied first, then given this test's
  // folders, and only then loads plug-ins, which start with these settings in place.
  host.configure(s);
  ASSERT_TRUE(host.loadPlugin(QX_SETWELL_MODULE, error)) << error;
  ASSERT_TRUE(host.loadPlugin(QX_KERNEL_MODULE, error)) << error;
  ASSERT_TRUE(host.loadPlugin(QX_TINTDESK_MODULE, error)) << error;
  ASSERT_TRUE(host.startApplication().empty());
  // The stream is a temporary, so the file is flushed and closed at the end of this statement,
  // before loadScene reads it.
  std::ofstream(folder + "/scene.json") << R"({"document": {"width": 612, "height": 792, "colorModel": "cmyk"},
            "layers": [{"title": "Artwork", "art": []}]})";
  qxhost::Document* doc = qxhost::scene::loadScene(host, folder + "/scene.json", error);
  ASSERT_NE(doc, nullptr) << error;
  host.openDocument(*doc);

  const auto* books = static_cast<const VornInkBookSuite*>(host.findSuite(kQDInkBookSuite, kQDInkBookSuiteVersion));
  const auto* inks = static_cast<const ZR_InkSuite*>(host.findSuite(kQDInkSuite, kQDInkSuiteVersion));
  ASSERT_NE(books, nullptr);
  ASSERT_NE(inks, nullptr);
  const ASInt32 book = books->FindBook("a1");
  ASSERT_GE(book, 0);
  // The handles start with -1 in each field and are filled by FindInk, whose result is asserted
  // before they are used.
  VornInkHandle ink{-1, -1, -1, -1}, other{-1, -1, -1, -1};
  ASSERT_TRUE(books->FindInk(book, "Alpha Coated 100", &ink));
  ASSERT_TRUE(books->FindInk(book, "Alpha Coated 101", &other));
  AISwatchRef swatch = books->CreateHostSwatch(&ink);
  AISwatchRef otherSwatch = books->CreateHostSwatch(&other);
  ASSERT_NE(swatch, nullptr);
  ASSERT_NE(otherSwatch, nullptr);
  // The swatch reference is the address of the host's own Swatch in this process. The colours are
  // copied by value, and their custom colour handles serve as the reference for the checks after
  // each conversion and undo.
  const AIColor spot = reinterpret_cast<qxhost::Swatch*>(swatch)->color;
  const AIColor otherSpot = reinterpret_cast<qxhost::Swatch*>(otherSwatch)->color;
  ASSERT_EQ(spot.kind, kCustomColor);

  // A path filled with the book colour at strength 0.4.
  qxhost::Art& path = doc->addRect(*doc->layers.front()->group, 0, 10, 10, 0);
  path.style.fillPaint = true;
  path.style.fill.color = spot;
  // Tint is the share taken away: 0.6 leaves 1 - 0.6 = 0.4, the factor in the checks below. It is
  // set after the whole colour is assigned, which would otherwise overwrite it.
  path.style.fill.color.c.c.tint = 0.6;
  qxhost::Art& second = doc->addRect(*doc->layers.front()->group, 20, 10, 30, 0);  // the other book colour
  second.style.fillPaint = true;
  second.style.fill.color = otherSpot;
  qxhost::Art& third = doc->addRect(*doc->layers.front()->group, 40, 10, 50, 0);  // lists Process Magenta
  third.style.fillPaint = true;
  third.style.fill.color.kind = kFourColor;
  third.style.fill.color.c.f = {0, 0.1, 0, 0};
  // The ink list is brought up to date from the art just added before inks are looked up by name.
  ASSERT_EQ(inks->UpdateInkList(nullptr, false, false), kNoErr);
  ZR_InkRef ref = nullptr, magenta = nullptr, target = nullptr;
  ASSERT_EQ(inks->FindInkByName("Alpha Coated 100", &ref), kNoErr);
  ASSERT_EQ(inks->FindInkByName("Alpha Coated 101", &target), kNoErr);

  // What the ink books give for the ink: the process values of the host's working CMYK (slot 22),
  // else the definition of the book's host colour, to CMYK as the host converts it.
  double expected[4] = {0, 0, 0, 0};
  AIBoolean inGamut = false;
  const bool answered = books->GetColorWorkingCMYK("Alpha Coated 100", expected, &inGamut);
  EXPECT_TRUE(answered) << "the working CMYK follows the host's colour settings";
  // A missing answer has already been recorded as a failure. The expected values are still worked
  // out, so the conversion below is checked either way.
  if (!answered) {
    ZRW_CustomColorRecord rec;
    ASSERT_TRUE(books->GetHostSpotColor(&ink, &rec));
    // A CMYK definition is taken as it stands; a Lab one is converted from Lab, and any other kind
    // is read as RGB.
    if (rec.kind == kCustomFourColor) {
      for (int i = 0; i < 4; ++i) expected[i] = rec.values[i];
    } else {
      AIFloat in[3] = {AIFloat(rec.values[0]), AIFloat(rec.values[1]), AIFloat(rec.values[2])}, out[4] = {};
      bool gamut = true;
      ASSERT_TRUE(qxhost::convertSample(rec.kind == kCustomLabColor ? kAILabColorSpace : kAIRGBColorSpace, in,
                                        kAICMYKColorSpace, out, &gamut));
      for (int i = 0; i < 4; ++i) expected[i] = out[i];
    }
  }
  // Taken after the ink list update and just before the conversion, so the comparison after the
  // undo covers the conversion alone.
  const std::string before = SceneText(*doc, folder + "/before.json");
  inks->ConvertInksToCMYK(&ref, 1);
  host.documentChanged();
  // Fatal on purpose: the c.f values read next have meaning only when the kind is kFourColor.
  ASSERT_EQ(path.style.fill.color.kind, kFourColor);
  const double got[4] = {path.style.fill.color.c.f.cyan, path.style.fill.color.c.f.magenta,
                         path.style.fill.color.c.f.yellow, path.style.fill.color.c.f.black};
  // Each process value is scaled by the fill's strength: an ink with 0.5 cyan would give 0.4 * 0.5
  // = 0.2. The cap keeps the expected value within full ink.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(got[i], std::min(1.0, 0.4 * expected[i]), 1e-6) << i;
  ASSERT_TRUE(host.undo());
  // Comparing handles shows that the fill points at the same custom colour object again, not at a
  // lookalike.
  EXPECT_EQ(path.style.fill.color.c.c.color, spot.c.c.color);
  EXPECT_NEAR(path.style.fill.color.c.c.tint, 0.6, 1e-9);
  // Comparing inside EXPECT_TRUE keeps a failure from printing both complete scenes.
  EXPECT_TRUE(SceneText(*doc, folder + "/undone.json") == before)
      << "one undo restores the art and both document dictionaries";

  // To another book colour: the fill takes the custom colour the ink books made for it.
  ASSERT_EQ(inks->UpdateInkList(nullptr, false, false), kNoErr);
  // The references are fetched again after the list update rather than reused from before the
  // conversion and undo.
  ASSERT_EQ(inks->FindInkByName("Alpha Coated 100", &ref), kNoErr);
  ASSERT_EQ(inks->FindInkByName("Alpha Coated 101", &target), kNoErr);
  inks->ConvertInks(&ref, 1, target);
  host.documentChanged();
  EXPECT_EQ(path.style.fill.color.c.c.color, otherSpot.c.c.color);
  // Between two book colours only the custom colour is exchanged; the tint of 0.6 carries over
  // unscaled.
  EXPECT_NEAR(path.style.fill.color.c.c.tint, 0.6, 1e-9);
  ASSERT_TRUE(host.undo());
  EXPECT_EQ(path.style.fill.color.c.c.color, spot.c.c.color);

  // To a process ink: the strength goes to that ink.
  ASSERT_EQ(inks->UpdateInkList(nullptr, false, false), kNoErr);
  ASSERT_EQ(inks->FindInkByName("Alpha Coated 100", &ref), kNoErr);
  ASSERT_EQ(inks->FindInkByName("Process Magenta", &magenta), kNoErr);
  inks->ConvertInks(&ref, 1, magenta);
  host.documentChanged();
  ASSERT_EQ(path.style.fill.color.kind, kFourColor);
  // The full strength, 1 - 0.6 = 0.4, lands on magenta; the book colour's own CMYK values play no
  // part, unlike in the conversion to CMYK.
  EXPECT_NEAR(path.style.fill.color.c.f.magenta, 0.4, 1e-9);
  ASSERT_TRUE(host.undo());
  EXPECT_EQ(path.style.fill.color.kind, kCustomColor);

  // The document is closed while the plug-ins are still loaded, and the folder goes last, once the
  // plug-ins and the server that were using it have stopped.
  host.closeDocument(*doc);
  host.unloadPlugins();
  server.Stop();
  std::error_code ec;
  // The error_code overload reports a failed removal without throwing, so leftover files don't
  // fail the test.
  fs::remove_all(folder, ec);
}

}  // namespace

#endif
