// The colour library's document ink action in a host with the preferences and kernel plug-ins
// over the synchronised ink books: a book colour added to the document becomes a swatch filed in
// the swatch group named after its book, once, however often it is added.
#include "AIInkBooksPlugin.h"
#include "DocumentInks.h"
#include "HuemillInterface.h"
#ifdef HUEMILL_WITH_UI
#include <QApplication>
#include <QImage>
#include <QPushButton>

#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include "AddColorFromLibraryDialog.h"
#include "AIPreferences.h"
#include "BestMatchSelector.h"
#include "Preferences.h"
#include "QDPreferencesSuite.h"
#include "ReplaceInkWindow.h"
#include "InkBookWidget.h"
#include "DetailsAndStatusWidgets.h"
#include "DocumentInkList.h"
#include <QLabel>
#include <QTableView>
#include "QXADMQtManager/QtManager.h"
#endif
#include "QuorCloudSync.h"
#include "QDPreferencesSuite.h"
#include "cloud_server.h"
#include "qxhost/host.h"
#include "scene.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

#include <gtest/gtest.h>
#include <lcms2.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#if defined(QX_HOSTSIM) && defined(QX_KERNEL_MODULE) && defined(QX_HUEMILL_MODULE)

namespace fs = std::filesystem;

namespace {

int ShellStatus(const std::string& command) {
  const int status = std::system((command + " >/dev/null 2>&1").c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ColourLibraryActions, ABookColourIsFiledInTheGroupOfItsBook) {
  // The plug-ins the host loads may start Qt: without a display it draws offscreen.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  fs::create_directories(QX_TEST_TMP_DIR);
  std::string t = std::string(QX_TEST_TMP_DIR) + "/actionsXXXXXX";
  const std::string folder = ::mkdtemp(t.data());
  const std::string common = folder + "/common";
  const std::string root = VelmoraLive::CmsDataFolder(common);
  fs::create_directories(fs::path(root).parent_path());
  fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
  fs::create_directories(root + "/w/idb");
  fs::create_directories(folder + "/plug-ins");
  qxtest::CloudServer server;
  std::string error;
  ASSERT_TRUE(server.Start(folder + "/service", ::qx_test::Join(QX_TESTDATA_DIR, "/cloud"), &error)) << error;
  ASSERT_TRUE(server.Configure(
      "{\"users\": {\"tester\": {\"password\": \"secret\"}}, \"libraries\": [{\"id\": \"a1\", \"name\": "
      "\"Alpha Coated\", \"revision\": 5, \"status\": 1, \"file\": \"alpha.cxf\"}], \"faults\": []}"));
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
  host.configure(s);
  ASSERT_TRUE(host.loadPlugin(QX_SETWELL_MODULE, error)) << error;
  ASSERT_TRUE(host.loadPlugin(QX_KERNEL_MODULE, error)) << error;
#ifdef QX_TINTDESK_MODULE
  ASSERT_TRUE(host.loadPlugin(QX_TINTDESK_MODULE, error)) << error;
#endif
  ASSERT_TRUE(host.startApplication().empty());
  std::ofstream(folder + "/scene.json")
      << R"({"document": {"width": 612, "height": 792, "colorModel": "cmyk"}, "dictionary": {"AI12_SpotColorMode": 1},
  "customColors": [
    {"name": "Old Spot", "cmyk": [0.1, 0.5, 0, 0], "spot": true},
    {"name": "Next Spot", "lab": [60, -20, 30], "spot": true},
    {"name": "TL Ink 1", "cmyk": [0, 0, 0, 0.2], "spot": true},
    {"name": "Global Green", "cmyk": [0.6, 0, 0.8, 0], "spot": false}],
  "swatches": [
    {"name": "Old Spot", "color": {"spot": "Old Spot", "tint": 0}},
    {"name": "TL Ink 1", "color": {"spot": "TL Ink 1", "tint": 0}},
    {"name": "Global Green", "color": {"spot": "Global Green", "tint": 0}},
    {"name": "Plain", "color": {"cmyk": [0.1, 0.2, 0.3, 0.4]}}],
  "layers": [{"title": "Artwork", "art": [
    {"kind": "path", "points": [[0, 0], [10, 0], [10, 10]], "closed": true, "fill": {"spot": "Old Spot", "tint": 0}},
    {"kind": "path", "points": [[20, 0], [30, 0], [30, 10]], "closed": true, "fill": {"spot": "Next Spot", "tint": 0}},
    {"kind": "path", "points": [[40, 0], [50, 0], [50, 10]], "closed": true, "fill": {"cmyk": [0.2, 0, 0, 0]}}]}]})";
  qxhost::Document* doc = qxhost::scene::loadScene(host, folder + "/scene.json", error);
  ASSERT_NE(doc, nullptr) << error;
  host.openDocument(*doc);

  // This process calls the host's suites as the plug-in does.
  ZRW_AISuiteManager& m = ZRW_AISuiteManager::Instance();
  m.Reset();
  m.SetBasicSuite(host.basicSuite());
  for (const char* name : {kAISwatchListSuite, kAISwatchGroupSuite, kAICustomColorSuite, kAIDictionarySuite,
                           kAIDocumentSuite, kAIUserSuite, kAIColorConversionSuite, kAIArtSetSuite, kAILayerSuite,
                           kAIArtSuite, kAISwatchLibrariesSuite, kAIContextSuite})
    m.Require(name);
  m.AcquireAll();

  const VornInkBookSuite* books = static_cast<const VornInkBookSuite*>(host.findSuite("QD InkBook Suite", 4));
  ASSERT_NE(books, nullptr);
  const ASInt32 book = books->FindBook("a1");
  ASSERT_GE(book, 0);
  VornInkHandle ink{-1, -1, -1, -1};
  ASSERT_TRUE(books->FindInk(book, "Alpha Coated 100", &ink));

  ASSERT_TRUE(AddInkBookColorToDocument(ink, false));
  ASSERT_TRUE(AddInkBookColorToDocument(ink, false));  // again: brought up to date, not doubled
  AISwatchListRef list = nullptr;
  ASSERT_EQ(sAISwatchListSuite->GetSwatchList(nullptr, &list), kNoErr);
  AISwatchRef swatch = sAISwatchListSuite->GetSwatchByName(list, ai::UnicodeString("Alpha Coated 100"));
  ASSERT_NE(swatch, nullptr);
  AISwatchGroupRef group = nullptr, holder = nullptr;
  ASSERT_EQ(sAISwatchGroupSuite->FindGroupByName(list, ai::UnicodeString("Alpha Coated"), &group), kNoErr);
  ASSERT_NE(group, nullptr);
  ASInt32 index = -1;
  ASSERT_EQ(sAISwatchGroupSuite->LocateSwatch(list, swatch, &holder, &index), kNoErr);
  EXPECT_EQ(holder, group);
  int named = 0;
  for (ASInt32 i = 0, n = sAISwatchListSuite->CountSwatches(list); i < n; ++i) {
    ai::UnicodeString name;
    sAISwatchListSuite->GetSwatchName(sAISwatchListSuite->GetNthSwatch(list, i), name);
    named += name.as_UTF8() == "Alpha Coated 100";
  }
  EXPECT_EQ(named, 1);
  {
    // Added again, a swatch already in its book's group moves to the group's end.
    AISwatchRef plain = sAISwatchListSuite->GetSwatchByName(list, ai::UnicodeString("Plain"));
    ASSERT_NE(plain, nullptr);
    AISwatchGroupRef plainHolder = nullptr;
    ASInt32 plainIndex = -1;
    if (sAISwatchGroupSuite->LocateSwatch(list, plain, &plainHolder, &plainIndex) != kNoErr || !plainHolder)
      ASSERT_EQ(sAISwatchGroupSuite->InsertSwatch(group, plain, -1), kNoErr);
    else
      ASSERT_EQ(sAISwatchGroupSuite->MoveSwatch(plainHolder, group, plain, -1), kNoErr);
    ASSERT_EQ(sAISwatchGroupSuite->LocateSwatch(list, plain, &plainHolder, &plainIndex), kNoErr);
    ASSERT_EQ(plainHolder, group);
    ASSERT_GT(plainIndex, index);
    ASSERT_TRUE(AddInkBookColorToDocument(ink, false));
    ASInt32 again = -1;
    ASSERT_EQ(sAISwatchGroupSuite->LocateSwatch(list, swatch, &holder, &again), kNoErr);
    EXPECT_EQ(holder, group);
    ASSERT_EQ(sAISwatchGroupSuite->LocateSwatch(list, plain, &plainHolder, &plainIndex), kNoErr);
    EXPECT_GT(again, plainIndex);
  }

#ifdef QX_TINTDESK_MODULE
  // The document ink services as the plug-in makes them at Startup (no plug-in object here, so
  // no notifier; changes are still announced by the actions).
  CreateHuemillInterface();
  CreateDocumentInkList();
  CreateDocumentInkActions(nullptr);
  HuemillQt::DocumentInkListInterface* inks = HuemillQt::GetDocumentInkListService();
  ASSERT_NE(inks, nullptr);
  ASSERT_NE(HuemillQt::GetDocumentInkActions(), nullptr);
  int changes = 0;
  QObject::connect(HuemillQt::GetDocumentInkActions(),
                   &HuemillQt::DocumentInkActionsInterface::DocumentColorListChanged, [&changes] { ++changes; });
  // The process inks, then the spot swatches: not the technical ink, the global colour or the
  // plain colour.
  EXPECT_EQ(GetColorEntryNames(), (std::vector<std::string>{"Process Cyan", "Process Magenta", "Process Yellow",
                                                            "Process Black", "Old Spot", "Alpha Coated 100"}));
  {
    std::vector<HuemillQt::ColorEntry> entries;
    inks->GetColorEntries(entries);
    ASSERT_EQ(entries.size(), 6u);
    for (HuemillQt::ColorEntry e = 0; e < 4; ++e) EXPECT_EQ(entries[e], e);
    // A spot swatch shows the host's conversion of its CMYK values to Lab.
    HuemillQt::DisplayColor shown;
    ASSERT_TRUE(inks->GetEntryColor(entries[4], shown));
    AIFloat cmyk[4] = {0.1f, 0.5f, 0, 0}, lab[3] = {};
    AIBoolean gamut = true;
    ASSERT_EQ(sAIColorConversionSuite->ConvertSampleColor(kAICMYKColorSpace, cmyk, kAILabColorSpace, lab, &gamut),
              kNoErr);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(shown.lab[i], lab[i], 1e-6);
    // Process cyan is full cyan whatever record it comes with.
    HuemillQt::DisplayColor cyan;
    ASSERT_TRUE(inks->GetProcessInkColor(0, cyan));
    AIFloat full[4] = {1, 0, 0, 0};
    ASSERT_EQ(sAIColorConversionSuite->ConvertSampleColor(kAICMYKColorSpace, full, kAILabColorSpace, lab, &gamut),
              kNoErr);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(cyan.lab[i], lab[i], 1e-6);
  }
  {
    // A spot swatch is listed whatever its name, an empty one included.
    auto& swatches = doc->swatches();
    const auto old = std::find_if(swatches.begin(), swatches.end(), [](auto* w) { return w->name == "Old Spot"; });
    ASSERT_NE(old, swatches.end());
    doc->addSwatch("", (*old)->color);
    std::vector<HuemillQt::ColorEntry> entries;
    inks->GetColorEntries(entries);
    ASSERT_EQ(entries.size(), 7u);
    std::string name = "not read";
    inks->GetEntryName(entries.back(), name);
    EXPECT_EQ(name, "");
    swatches.pop_back();
  }
  inks->UpdateInkList();
  EXPECT_EQ(GetUsedInkNames(), (std::vector<std::string>{"Process Cyan", "Old Spot", "Next Spot"}));
  // A book colour not yet used takes the replaced ink's place in the list, and the change is
  // announced.
  ASSERT_TRUE(ReplaceInkInDocument("Old Spot", "Alpha Coated 100", true));
  EXPECT_EQ(GetUsedInkNames(), (std::vector<std::string>{"Process Cyan", "Alpha Coated 100", "Next Spot"}));
  EXPECT_EQ(changes, 1);
  {
    // A book colour in the document shows its book record: its own best match is exact.
    HuemillQt::InkHandle own;
    ASSERT_TRUE(HuemillInterfaceImpl().FindInk(book, "Alpha Coated 100", own));
    HuemillInterfaceImpl records;
    const HuemillQt::InkColorRecord r = records.GetInkColorRecord(own);
    ASSERT_TRUE(r.labValid);
    double lab[3];
    ASSERT_TRUE(GetInkLab("Alpha Coated 100", lab));
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(lab[i], r.lab[i]);
    double cmyk[4];
    bool inGamut = false;
    EXPECT_TRUE(GetInkCMYK("Alpha Coated 100", cmyk, &inGamut));
    // A book colour's CMYK is the kernel's working CMYK of it under D50 (the host names its
    // working CMYK profile).
    s.colorProfiles[2] = "Offset CMYK";
    host.configure(s);
    EXPECT_TRUE(GetInkCMYK("Alpha Coated 100", cmyk, &inGamut));
    const VornInkBookSuite* kernel = InkBookSuite();
    ASSERT_NE(kernel, nullptr);
    double working[4] = {-1, -1, -1, -1};
    AIBoolean flag = false;
    ASSERT_TRUE(kernel->GetColorProcessValuesD50("Alpha Coated 100", working, &flag));
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(cmyk[i], working[i]) << i;
    EXPECT_EQ(inGamut, flag != 0);
    EXPECT_FALSE(GetInkCMYK("No Such Ink", cmyk, &inGamut));
    // A spot ink's CMYK is that of its full colour, whatever tint its colour record carries.
    const ZR_InkSuite* inkSuite = AcquireInkSuite();
    ASSERT_NE(inkSuite, nullptr);
    ZR_InkRef next = nullptr;
    ASSERT_EQ(inkSuite->FindInkByName("Next Spot", &next), kNoErr);
    double full[4] = {0, 0, 0, 0}, tinted[4] = {0, 0, 0, 0};
    bool gamut = false;
    ASSERT_TRUE(GetInkCMYK("Next Spot", full, &gamut));
    EXPECT_GT(full[0] + full[1] + full[2] + full[3], 0.1);
    AIColor record{};
    ASSERT_EQ(inkSuite->GetInkColor(next, &record), kNoErr);
    ASSERT_EQ(record.kind, kCustomColor);
    record.c.c.tint = 0.5;
    ASSERT_EQ(inkSuite->SetInkColor(next, &record), kNoErr);
    ASSERT_TRUE(GetInkCMYK("Next Spot", tinted, &gamut));
    for (int i = 0; i < 4; ++i) EXPECT_DOUBLE_EQ(tinted[i], full[i]) << i;
    record.c.c.tint = 0;
    ASSERT_EQ(inkSuite->SetInkColor(next, &record), kNoErr);
  }
  // Converted to process: the spot leaves the list, cyan and black carry it.
  ASSERT_TRUE(ConvertInkToProcessInDocument("Next Spot"));
  EXPECT_EQ(changes, 2);
  const std::vector<std::string> converted = GetUsedInkNames();
  EXPECT_EQ(std::count(converted.begin(), converted.end(), "Next Spot"), 0);
  EXPECT_EQ(std::count(converted.begin(), converted.end(), "Alpha Coated 100"), 1);
  EXPECT_FALSE(ConvertInkToProcessInDocument("No Such Ink"));
#endif

  // The dialog services over the same suites: best matches of the book under every formula
  // equal lcms2's differences of the same colours.
  HuemillInterfaceImpl services;
  ASSERT_TRUE(services.IsAvailable());
  EXPECT_EQ(services.GetDeltaEMethodNames().size(), 5u);
  EXPECT_EQ(services.GetInkBookDisplayName(book), "Alpha Coated");
  const double target[3] = {55, 40, 10};
  for (int method = 0; method <= 4; ++method) {
    std::vector<HuemillQt::InkHandle> inks;
    std::vector<double> d;
    ASSERT_TRUE(services.FindClosestInks(book, target[0], target[1], target[2], method, 10, inks, d)) << method;
    ASSERT_FALSE(inks.empty());
    for (std::size_t i = 0; i < inks.size(); ++i) {
      const HuemillQt::InkColorRecord r = services.GetInkColorRecord(inks[i]);
      ASSERT_TRUE(r.labValid) << services.GetInkName(inks[i]);
      const cmsCIELab a{target[0], target[1], target[2]}, b{r.lab[0], r.lab[1], r.lab[2]};
      const double peer = method == 0   ? cmsDeltaE(&a, &b)
                          : method == 1 ? cmsCIE94DeltaE(&a, &b)
                          : method == 2 ? cmsCIE2000DeltaE(&a, &b, 1, 1, 1)
                          : method == 3 ? cmsCMCdeltaE(&a, &b, 1, 1)
                                        : cmsCMCdeltaE(&a, &b, 2, 1);
      EXPECT_NEAR(d[i], peer, 1e-6) << "method " << method << " " << services.GetInkName(inks[i]);
    }
  }
  std::string full;
  EXPECT_EQ(services.GetFullColorName("process", "cyan", full), 0);
  EXPECT_EQ(full, "Process Cyan");
  EXPECT_EQ(services.GetFullColorName("process", "", full), 0);
  EXPECT_EQ(full, "Process ");
  const HuemillQt::InkColorRecord none = services.GetInkColorRecord(HuemillQt::InkHandle{book, 99, 99, 99});
  EXPECT_FALSE(none.rgbValid);
  EXPECT_FALSE(none.labValid);
  EXPECT_EQ(none.rgb[0], -1);
  // Texts copied out always end with a zero, also when they fill the buffer.
  char status[6], detail[8], image[5];
  std::memset(status, 'x', sizeof status);
  std::memset(detail, 'x', sizeof detail);
  std::memset(image, 'x', sizeof image);
  services.GetConnectionStatus(status, sizeof status, detail, sizeof detail, image, sizeof image);
  EXPECT_LT(std::strlen(status), sizeof status);
  EXPECT_LT(std::strlen(detail), sizeof detail);
  EXPECT_LT(std::strlen(image), sizeof image);
  char notice[16];
  services.GetDisclaimerText(notice, sizeof notice);
  EXPECT_EQ(std::strlen(notice), 15u);

#ifdef HUEMILL_WITH_UI
  // The Add Color from Library dialog over the same services, offscreen: a book, a search, Add.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QXADMQtManager::QtManager::IncreaseDialogCount();
  {
    // Added again with the question: the framework's message box asks whether to "Update" the
    // swatch; "No" keeps it as it is, still filed in its book's group.
    bool asking = true;
    QStringList buttons;
    QString question;
    auto answer = [&] {
      QWidget* box = asking ? QApplication::activeModalWidget() : nullptr;
      if (!box) return;
      QPushButton* no = nullptr;
      for (QPushButton* b : box->findChildren<QPushButton*>()) {
        buttons << b->text();
        if (b->text() == "No") no = b;
      }
      for (QLabel* l : box->findChildren<QLabel*>()) question += l->text();
      if (no)
        no->click();
      else
        box->close();
    };
    QTimer::singleShot(0, answer);
    // Without user interaction nothing is shown and the answer is "No".
    EXPECT_TRUE(AddInkBookColorToDocument(ink, true));
    QApplication::processEvents();
    EXPECT_TRUE(buttons.isEmpty());
    asking = true;
    QTimer::singleShot(0, answer);
    s.interactionLevel = 0;
    host.configure(s);
    const bool added = AddInkBookColorToDocument(ink, true);
    s.interactionLevel = -1;
    host.configure(s);
    asking = false;
    QApplication::processEvents();
    EXPECT_TRUE(added);
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"No", "Update"}));
    EXPECT_TRUE(question.contains("The selected ink Alpha Coated 100 already exists in Swatches."))
        << question.toStdString();
    AISwatchRef kept = sAISwatchListSuite->GetSwatchByName(list, ai::UnicodeString("Alpha Coated 100"));
    ASSERT_NE(kept, nullptr);
    AISwatchGroupRef keptHolder = nullptr;
    ASInt32 keptAt = -1;
    ASSERT_EQ(sAISwatchGroupSuite->LocateSwatch(list, kept, &keptHolder, &keptAt), kNoErr);
    EXPECT_EQ(keptHolder, group);
  }
  // The dialogs keep their settings in "UserPreferences", here over the preferences plug-in.
  QDPreferencesSuite* const keptSuite = sQDPreferencesSuite;
  sQDPreferencesSuite = static_cast<QDPreferencesSuite*>(const_cast<void*>(host.findSuite(kQDPreferencesSuite, 1)));
  ASSERT_NE(sQDPreferencesSuite, nullptr);
  Kelbar::Preferences::RegisterOwned("UserPreferences", std::make_unique<AIPreferences>("VelmoraLIVE/Color Book"));
  {
    HuemillQt::AddColorFromLibraryDialog dialog(services);
    dialog.SelectBook(book);
    ASSERT_EQ(dialog.CurrentBook(), book);
    EXPECT_FALSE(dialog.AddButton()->isEnabled()) << "no colour chosen yet";
    HuemillQt::ChooseSeparationWidget* chooser = dialog.Chooser();
    auto selectedName = [&] {
      const auto ink = chooser->GetSelectedInk();
      return ink ? services.GetInkName(*ink) : std::string();
    };
    // Typing selects the first colour whose name holds the text.
    dialog.Search()->SetText(QStringLiteral("101"));
    EXPECT_EQ(selectedName(), "Alpha Coated 101");
    EXPECT_TRUE(dialog.AddButton()->isEnabled());
    // Each find-next moves to the next colour holding the text; after the last one nothing changes.
    dialog.Search()->SetText(QStringLiteral("Coated"));
    std::vector<std::string> met{selectedName()};
    for (int i = 0; i < 64; ++i) {
      chooser->FindNext();
      if (selectedName() == met.back()) break;
      met.push_back(selectedName());
    }
    ASSERT_GE(met.size(), 3u);
    EXPECT_EQ(met.front(), "Alpha Coated 100");
    for (const std::string& name : met) EXPECT_NE(name.find("Coated"), std::string::npos) << name;
    EXPECT_EQ(std::set<std::string>(met.begin(), met.end()).size(), met.size()) << "each colour once";
    chooser->FindNext();
    EXPECT_EQ(selectedName(), met.back());
    // Typing again starts from the first colour; a text no colour holds changes nothing.
    dialog.Search()->SetText(QStringLiteral("Coated 10"));
    EXPECT_EQ(selectedName(), "Alpha Coated 100");
    dialog.Search()->SetText(QStringLiteral("no such colour"));
    EXPECT_EQ(selectedName(), "Alpha Coated 100");
    // Showing the book again clears the selection and disables Add.
    chooser->SelectedInkBookChanged(book);
    EXPECT_FALSE(chooser->GetSelectedInk());
    EXPECT_FALSE(dialog.AddButton()->isEnabled());
    ASSERT_TRUE(dialog.SelectColour("Alpha Coated 101"));
    ASSERT_TRUE(dialog.AddSelected());
    AISwatchRef added = sAISwatchListSuite->GetSwatchByName(list, ai::UnicodeString("Alpha Coated 101"));
    ASSERT_NE(added, nullptr);
    AISwatchGroupRef in = nullptr;
    ASSERT_EQ(sAISwatchGroupSuite->LocateSwatch(list, added, &in, &index), kNoErr);
    EXPECT_EQ(in, group);
    dialog.Search()->Clear();
    dialog.resize(320, 360);
    dialog.show();
    QApplication::processEvents();
    const QImage picture = dialog.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QString reference = QString::fromUtf8(::qx_test::Join(HUEMILL_REFERENCE_DIR, "/add_color_from_library.png"));
    if (std::getenv("HUEMILL_WRITE_REFERENCE")) {
      ASSERT_TRUE(picture.save(reference, "PNG", 9));
    }
    QImage expected(reference);
    ASSERT_FALSE(expected.isNull()) << "missing reference " << reference.toStdString();
    expected = expected.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(expected.size(), picture.size());
    double sum = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) {
        const QRgb p = picture.pixel(x, y), q = expected.pixel(x, y);
        sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
      }
    EXPECT_LT(sum / (3.0 * picture.width() * picture.height()), 3.0);
    dialog.move(37, 41);
    dialog.resize(520, 380);
  }
  {
    // Reopened where and as large as it was closed, with the book it showed.
    Kelbar::GroupRef root = Kelbar::Preferences::GetUserRootGroup();
    ASSERT_TRUE(root);
    EXPECT_EQ(root->GetString("LastLibrary"), "a1");
    HuemillQt::AddColorFromLibraryDialog again(services);
    EXPECT_EQ(again.pos(), QPoint(37, 41));
    EXPECT_EQ(again.size(), QSize(520, 380));
    EXPECT_EQ(again.CurrentBook(), book);
  }
  {
    // The best-match page over the same book: its rows equal the kernel's search under the
    // formula chosen, row 0 selected, the compare widget showing that match.
    HuemillQt::BestMatchSelector page(nullptr, &services);
    ASSERT_EQ(page.FormulaCombo()->count(), 5);
    EXPECT_EQ(page.Model()->rowCount(), 0);
    EXPECT_FALSE(page.GetSelectedMatch());
    page.BookCombo()->setCurrentIndex(page.BookCombo()->findData(book));
    HuemillQt::InkHandle alpha100;
    ASSERT_TRUE(services.FindInk(book, "Alpha Coated 100", alpha100));
    const HuemillQt::InkColorRecord source = services.GetInkColorRecord(alpha100);
    ASSERT_TRUE(source.labValid && source.rgbValid);
    page.SetSourceColour(source.lab, source.rgb);
    for (int method = 0; method <= 4; ++method) {
      page.FormulaCombo()->setCurrentIndex(method);
      std::vector<HuemillQt::InkHandle> inks;
      std::vector<double> d;
      ASSERT_TRUE(services.FindClosestInks(book, source.lab[0], source.lab[1], source.lab[2], method, 10, inks, d));
      ASSERT_EQ(page.Model()->rowCount(), int(inks.size())) << method;
      for (int r = 0; r < int(inks.size()); ++r) {
        EXPECT_EQ(page.Model()->Match(r)->handle, inks[std::size_t(r)]);
        EXPECT_EQ(page.Model()->data(page.Model()->index(r, 0), Qt::DisplayRole).toString(),
                  QString::number(d[std::size_t(r)], 'f', 2));
      }
      ASSERT_TRUE(page.GetSelectedMatch()) << method;
      EXPECT_EQ(*page.GetSelectedMatch(), inks.front());
      EXPECT_TRUE(page.Compare()->HasNewColor());
      EXPECT_DOUBLE_EQ(page.Compare()->DeltaE(), d.front());
    }
    EXPECT_EQ(page.Model()->data(page.Model()->index(0, 0), Qt::DisplayRole).toString(), QStringLiteral("0.00"))
        << "the ink itself is in the book";
#ifdef QX_TINTDESK_MODULE
    // The document's ink of the book colour: its own match is exact under every formula.
    page.SetSourceInk("Alpha Coated 100");
    for (int method = 0; method <= 4; ++method) {
      page.FormulaCombo()->setCurrentIndex(method);
      ASSERT_GT(page.Model()->rowCount(), 0);
      EXPECT_EQ(*page.GetSelectedMatch(), alpha100) << method;
      EXPECT_NEAR(page.Compare()->DeltaE(), 0, 1e-9) << method;
    }
#endif
    page.ClearSourceInk();
    EXPECT_EQ(page.Model()->rowCount(), 0);
    EXPECT_FALSE(page.Compare()->HasNewColor());
  }
  {
    // The best-match model alone, over the services and the host's "QD InkBook Suite": each row
    // is a colour of the book with lcms2's difference from the target, nearest first.
    HuemillQt::BestMatchesModel model(nullptr, &services);
    EXPECT_EQ(model.columnCount(), 2);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), QStringLiteral("dE"));
    int resets = 0;
    QObject::connect(&model, &QAbstractItemModel::modelReset, [&] { ++resets; });
    QObject::connect(&model, &QAbstractItemModel::rowsInserted, [&] { ++resets; });
    const double targets[][3] = {{50, 60, 20}, {70, -30, 40}, {20, 5, -45}, {90, 0, 0}};
    for (const auto& t : targets)
      for (int method = 0; method <= 4; ++method) {
        model.FillBestMatches(book, t[0], t[1], t[2], method);
        ASSERT_GT(model.rowCount(), 0) << method;
        ASSERT_LE(model.rowCount(), 10);
        for (int r = 0; r < model.rowCount(); ++r) {
          const HuemillQt::BestMatch* m = model.Match(r);
          ASSERT_NE(m, nullptr);
          const HuemillQt::InkColorRecord rec = services.GetInkColorRecord(m->handle);
          ASSERT_TRUE(rec.labValid);
          const cmsCIELab a{t[0], t[1], t[2]}, b{rec.lab[0], rec.lab[1], rec.lab[2]};
          const double peer = method == 0   ? cmsDeltaE(&a, &b)
                              : method == 1 ? cmsCIE94DeltaE(&a, &b)
                              : method == 2 ? cmsCIE2000DeltaE(&a, &b, 1, 1, 1)
                              : method == 3 ? cmsCMCdeltaE(&a, &b, 1, 1)
                                            : cmsCMCdeltaE(&a, &b, 2, 1);
          EXPECT_NEAR(m->dE, peer, 1e-6) << "method " << method << " row " << r;
          if (r > 0) {
            EXPECT_LE(model.Match(r - 1)->dE, m->dE);
          }
          EXPECT_EQ(m->name.toStdString(), services.GetInkDisplayName(m->handle));
          for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(m->rgb[k], rec.rgbValid ? rec.rgb[k] : 1.0);
        }
      }
    EXPECT_GT(resets, 0);
    EXPECT_EQ(model.Match(model.rowCount()), nullptr);
    EXPECT_FALSE(model.data(model.index(0, 1), Qt::DisplayRole).isValid()) << "the name column is drawn";
    model.FillBestMatches(-5, 50, 0, 0, 0);  // no such book: no rows
    EXPECT_EQ(model.rowCount(), 0);
    HuemillQt::BestMatchesModel none(nullptr, nullptr);
    none.FillBestMatches(book, 50, 0, 0, 0);
    EXPECT_EQ(none.rowCount(), 0);
  }
  {
    // The compare widget: the new colour above the current one, the difference only with both.
    HuemillQt::ColorCompareWidget compare;
    compare.resize(compare.sizeHint());
    EXPECT_FALSE(compare.HasNewColor());
    const double red[3] = {1, 0, 0}, blue[3] = {0, 0, 1};
    compare.SetNewColor(red);
    compare.SetCurrentColor(blue);
    compare.SetDeltaE(12.345);
    EXPECT_TRUE(compare.HasNewColor());
    EXPECT_DOUBLE_EQ(compare.DeltaE(), 12.345);
    const QImage both = compare.grab().toImage();
    int x = -1;  // the patches' left edge: the first column, half-way down the new patch, that is red
    for (int i = 0; i < both.width() && x < 0; ++i)
      if (both.pixelColor(i, 27) == QColor(255, 0, 0)) x = i;
    ASSERT_GE(x, 0);
    EXPECT_EQ(both.pixelColor(x + 45, 27), QColor(255, 0, 0));
    EXPECT_EQ(both.pixelColor(x + 45, 72), QColor(0, 0, 255));
    compare.ClearNewColor();
    EXPECT_FALSE(compare.HasNewColor());
    const QImage current = compare.grab().toImage();
    EXPECT_NE(current.pixelColor(x + 45, 20), QColor(255, 0, 0)) << "the empty patch is crossed out";
    EXPECT_EQ(current.pixelColor(x + 45, 72), QColor(0, 0, 255));
    EXPECT_NE(current, both) << "the difference goes with the new colour";
    compare.ClearCurrentColor();
    EXPECT_NE(compare.grab().toImage().pixelColor(x + 45, 72), QColor(0, 0, 255));
  }
  {
    // The ink-book grid selects a colour given by its handle: once, scrolled into view, and hit
    // where it is drawn.
    HuemillQt::InkBookWidget grid(nullptr, book, &services);
    grid.resize(300, 200);
    grid.show();
    QApplication::processEvents();
    const int pages = services.GetInkBookPageCount(book), rows = services.GetInkBookRowCount(book),
              columns = services.GetInkBookColumnCount(book);
    ASSERT_GT(pages * rows * columns, 1);
    int selections = 0;
    QObject::connect(&grid, &HuemillQt::InkBookWidget::SelectionChanged, [&] { ++selections; });
    const HuemillQt::InkHandle last{book, pages - 1, columns - 1, rows - 1};
    grid.SelectInk(last);
    ASSERT_TRUE(grid.GetSelectedInk());
    EXPECT_EQ(*grid.GetSelectedInk(), last);
    EXPECT_EQ(selections, 1);
    grid.SelectInk(last);
    EXPECT_EQ(selections, 1) << "the same colour again changes nothing";
    const QRect far = grid.SwatchRect(last.page, last.column, last.row);
    EXPECT_TRUE(grid.rect().intersects(far)) << "scrolled into view";
    const auto hit = grid.HitTest(far.center());
    ASSERT_TRUE(hit);
    EXPECT_EQ(*hit, last);
    const int farH = grid.HorizontalBar()->value(), farV = grid.VerticalBar()->value();
    const HuemillQt::InkHandle first{book, 0, 0, 0};
    grid.SelectInk(first);
    EXPECT_EQ(selections, 2);
    EXPECT_LE(grid.HorizontalBar()->value(), farH);
    EXPECT_LE(grid.VerticalBar()->value(), farV);
    EXPECT_TRUE(grid.rect().contains(grid.SwatchRect(0, 0, 0)));
    grid.SetInkBook(book);
    EXPECT_FALSE(grid.GetSelectedInk()) << "showing a book clears the selection";
  }
  {
    // Replace Color keeps its own place and size, and shares the last library with Add.
    {
      HuemillQt::ReplaceInkWindow w(nullptr, "", HuemillQt::kReplaceByBookColor, &services);
      ASSERT_NE(w.Chooser(), nullptr);
      EXPECT_EQ(w.CurrentPage(), w.Chooser());
      EXPECT_EQ(w.Chooser()->GetCurrentInkBook(), book) << "the last library of Add Color from Library";
      w.move(61, 67);
      w.resize(800, 500);
    }
    Kelbar::GroupRef root = Kelbar::Preferences::GetUserRootGroup();
    ASSERT_TRUE(root && root->IsGroupKey("ReplaceInkWindow"));
    HuemillQt::ReplaceInkWindow again(nullptr, "", HuemillQt::kReplaceByBestMatch, &services);
    EXPECT_EQ(again.pos(), QPoint(61, 67));
    EXPECT_EQ(again.size(), QSize(800, 500));
    EXPECT_EQ(again.CurrentPage(), again.BestMatchPage());
  }
  Kelbar::Preferences::Unregister("UserPreferences");
  sQDPreferencesSuite = keptSuite;
  {
    // The ink-book grid over the same book: its size, hits, selection and painting.
    HuemillQt::InkBookWidget grid(nullptr, book, &services);
    const int pages = services.GetInkBookPageCount(book), columns = services.GetInkBookColumnCount(book),
              rows = services.GetInkBookRowCount(book);
    ASSERT_GT(pages * columns * rows, 0);
    EXPECT_EQ(grid.sizeHint().width(), 130 * columns * pages + 10 + 2 - 10 + grid.VerticalBar()->sizeHint().width());
    grid.resize(300, 200);
    grid.show();
    QApplication::processEvents();
    int changes = 0;
    QObject::connect(&grid, &HuemillQt::InkBookWidget::SelectionChanged, [&changes] { ++changes; });
    const QRect first = grid.SwatchRect(0, 0, 0);
    // The gap right of a swatch selects nothing; the name line below it selects it.
    EXPECT_FALSE(grid.HitTest(QPoint(first.right() + 5, first.center().y())));
    const auto below = grid.HitTest(QPoint(first.center().x(), first.bottom() + 5));
    ASSERT_TRUE(below);
    EXPECT_EQ(*below, (HuemillQt::InkHandle{book, 0, 0, 0}));
    QTest::mouseClick(&grid, Qt::LeftButton, Qt::NoModifier, first.center());
    ASSERT_TRUE(grid.GetSelectedInk());
    EXPECT_EQ(*grid.GetSelectedInk(), (HuemillQt::InkHandle{book, 0, 0, 0}));
    EXPECT_EQ(changes, 1);
    QTest::mouseClick(&grid, Qt::LeftButton, Qt::NoModifier, QPoint(first.right() + 5, first.center().y()));
    EXPECT_EQ(changes, 1) << "a click beside the colours changes nothing";
    // The swatch is painted in the colour's RGB.
    const QImage shown = grid.grab().toImage();
    const HuemillQt::InkColorRecord rec = services.GetInkColorRecord(HuemillQt::InkHandle{book, 0, 0, 0});
    ASSERT_TRUE(rec.rgbValid);
    const QColor c = shown.pixelColor(first.center() + QPoint(0, 4));
    EXPECT_EQ(c.red(), int(rec.rgb[0] * 255));
    EXPECT_EQ(c.green(), int(rec.rgb[1] * 255));
    EXPECT_EQ(c.blue(), int(rec.rgb[2] * 255));
    // A wheel turn up at the top is left to the parent.
    QWheelEvent up(QPointF(50, 50), grid.mapToGlobal(QPoint(50, 50)), QPoint(), QPoint(0, 120), Qt::NoButton,
                   Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(&grid, &up);
    EXPECT_FALSE(up.isAccepted());
    // Another book: the selection is dropped with one notice.
    grid.SetInkBook(book);
    EXPECT_FALSE(grid.GetSelectedInk());
    EXPECT_EQ(changes, 2);
  }
  {
    // The connection status at the foot of the dialogs: the services' texts, the lamp's picture
    // and the detail as the tool tips.
    char status[256] = {}, detail[256] = {}, image[256] = {}, notice[1024] = {};
    services.GetConnectionStatus(status, sizeof status, detail, sizeof detail, image, sizeof image);
    services.GetDisclaimerText(notice, sizeof notice);
    HuemillQt::VelmoraLIVEStatusWidget foot(&services);
    EXPECT_EQ(foot.Status()->text(), QString::fromUtf8(status));
    EXPECT_FALSE(foot.Status()->text().isEmpty());
    EXPECT_EQ(foot.Status()->toolTip(), QString::fromUtf8(detail));
    EXPECT_EQ(foot.Lamp()->toolTip(), QString::fromUtf8(detail));
    EXPECT_FALSE(foot.Lamp()->pixmap(Qt::ReturnByValue).isNull());
    EXPECT_EQ(foot.Notice()->text(), QString::fromUtf8(notice));
    EXPECT_TRUE(foot.Notice()->wordWrap());
  }
  {
    // The ink-book tests of the list's rows, over the real books.
    EXPECT_TRUE(HuemillQt::IsColorNameInInkBook(&services, "Alpha Coated 100"));
    EXPECT_EQ(HuemillQt::IsColorNameInLiveInkBook(&services, "Alpha Coated 100"), services.IsLiveInkBook(book));
    for (const char* none : {"Global Green", "No Such Colour", ""}) {
      EXPECT_FALSE(HuemillQt::IsColorNameInInkBook(&services, none)) << none;
      EXPECT_FALSE(HuemillQt::IsColorNameInLiveInkBook(&services, none)) << none;
    }
    EXPECT_FALSE(HuemillQt::IsColorNameInInkBook(nullptr, "Alpha Coated 100"));
    // A document ink's row carries the ink; its details show the book.
    HuemillQt::DocumentInkList list(nullptr, QStringLiteral("Alpha Coated 100"), true, &services);
    const auto selected = list.GetSelectedInk();
    ASSERT_TRUE(selected);
    EXPECT_EQ(selected->kind, 0);
    EXPECT_NE(selected->ink, nullptr);
    ASSERT_NE(selected->GetDocumentInk(), nullptr);
    EXPECT_EQ(HuemillQt::ToInkRef(selected->GetDocumentInk()), selected->ink);
    EXPECT_EQ(selected->GetRepositoryInk(), nullptr);
    std::string name;
    HuemillQt::GetDocumentInkListService()->GetInkName(selected->ink, name);
    EXPECT_EQ(name, "Alpha Coated 100");
    EXPECT_EQ(list.Table()->model()->index(0, 1).data(Qt::ToolTipRole).isValid(), false)
        << "process cyan comes from no book";
    HuemillQt::DocumentInkDetailsWidgetVelmoraLive details(nullptr, &services);
    details.SetInk(selected->ink);
    EXPECT_EQ(details.Patch()->Name(), QStringLiteral("Alpha Coated 100"));
    EXPECT_EQ(details.BookName()->text(), QString::fromStdString(services.GetInkBookDisplayName(book)));
    EXPECT_TRUE(details.Patch()->HasColour());
    EXPECT_FALSE(details.BookLabel()->isHidden());
    details.Clear();
    EXPECT_FALSE(details.Patch()->HasColour());
    EXPECT_TRUE(details.BookName()->text().isEmpty());
    EXPECT_FALSE(details.BookLabel()->isHidden()) << "the labels keep their visibility";
  }
  QXADMQtManager::QtManager::DecreaseDialogCount();
#endif

  {
    // A replacement reaches the art of the layers the ink manager processes: hidden and
    // non-printing layers only while its preferences show them.
    std::ofstream(folder + "/layers.json") << R"({"document": {"width": 100, "height": 100, "colorModel": "cmyk"},
  "customColors": [{"name": "Layer Spot", "cmyk": [0, 0.3, 0.6, 0], "spot": true},
                   {"name": "Other Spot", "cmyk": [0.7, 0, 0.2, 0], "spot": true}],
  "swatches": [{"name": "Layer Spot", "color": {"spot": "Layer Spot", "tint": 0}},
               {"name": "Other Spot", "color": {"spot": "Other Spot", "tint": 0}}],
  "layers": [
    {"title": "Shown", "art": [{"kind": "path", "points": [[0, 0], [10, 0], [10, 10]], "closed": true,
      "fill": {"spot": "Layer Spot", "tint": 0}}]},
    {"title": "Target", "art": [{"kind": "path", "points": [[0, 0], [10, 0], [10, 10]], "closed": true,
      "fill": {"spot": "Other Spot", "tint": 0}}]},
    {"title": "Hidden", "visible": false, "art": [{"kind": "path", "points": [[0, 0], [10, 0], [10, 10]],
      "closed": true, "fill": {"spot": "Layer Spot", "tint": 0}}]},
    {"title": "Not Printed", "printed": false, "art": [{"kind": "path", "points": [[0, 0], [10, 0], [10, 10]],
      "closed": true, "fill": {"spot": "Layer Spot", "tint": 0}}]}]})";
    qxhost::Document* layered = qxhost::scene::loadScene(host, folder + "/layers.json", error);
    ASSERT_NE(layered, nullptr) << error;
    host.openDocument(*layered);
    auto fillOf = [&](const char* title) {
      for (qxhost::Layer* l : layered->layers) {
        if (l->title != title || !l->group || l->group->children.empty()) continue;
        const AIColor& c = l->group->children.front()->style.fill.color;
        ai::UnicodeString name;
        if (c.kind != kCustomColor || sAICustomColorSuite->GetCustomColorName(c.c.c.color, name) != kNoErr)
          return std::string();
        return name.as_UTF8();
      }
      return std::string("no layer");
    };
    sQDPreferencesSuite = static_cast<QDPreferencesSuite*>(const_cast<void*>(host.findSuite(kQDPreferencesSuite, 1)));
    ASSERT_NE(sQDPreferencesSuite, nullptr);
    ASSERT_EQ(sQDPreferencesSuite->PutBoolean("VelmoraLIVE/InkManager", "INKPREF_SHOW_NON_PRINTING", 0), kNoErr);
    ASSERT_EQ(sQDPreferencesSuite->PutBoolean("VelmoraLIVE/InkManager", "INKPREF_SHOW_NON_VISIBLE", 0), kNoErr);
    ASSERT_TRUE(ReplaceInkInDocument("Layer Spot", "Other Spot", true));
    EXPECT_EQ(fillOf("Shown"), "Other Spot");
    EXPECT_EQ(fillOf("Hidden"), "Layer Spot");
    EXPECT_EQ(fillOf("Not Printed"), "Layer Spot");
    ASSERT_EQ(sQDPreferencesSuite->PutBoolean("VelmoraLIVE/InkManager", "INKPREF_SHOW_NON_VISIBLE", 1), kNoErr);
    ASSERT_TRUE(ReplaceInkInDocument("Layer Spot", "Other Spot", true));
    EXPECT_EQ(fillOf("Hidden"), "Other Spot");
    EXPECT_EQ(fillOf("Not Printed"), "Layer Spot");
    ASSERT_EQ(sQDPreferencesSuite->PutBoolean("VelmoraLIVE/InkManager", "INKPREF_SHOW_NON_PRINTING", 1), kNoErr);
    ASSERT_TRUE(ReplaceInkInDocument("Layer Spot", "Other Spot", true));
    EXPECT_EQ(fillOf("Not Printed"), "Other Spot");
    sQDPreferencesSuite = nullptr;
  }

  DestroyDocumentInkActions();
  DestroyDocumentInkList();
  DestroyHuemillInterface();
  m.ReleaseAll();
  host.shutdownApplication();
  ::unsetenv("QX_COMMON_DOCUMENTS");
  std::error_code ec;
  fs::remove_all(folder, ec);
}

// A selected colour entry is a reference of its own, the cyan process ink (entry 0) included;
// a document ink's selection carries no colour-entry reference.
TEST(DocumentInkSelection, EveryColourEntryIncludingCyanIsAReference) {
  HuemillQt::DocumentInkSelection s;
  s.kind = 1;
  for (HuemillQt::ColorEntry e : {HuemillQt::ColorEntry(0), HuemillQt::ColorEntry(3), HuemillQt::ColorEntry(4096)}) {
    s.entry = e;
    ASSERT_NE(s.GetRepositoryInk(), nullptr) << e;
    EXPECT_EQ(HuemillQt::ToColorEntry(s.GetRepositoryInk()), e);
  }
  s.kind = 0;
  EXPECT_EQ(s.GetRepositoryInk(), nullptr);
}

}  // namespace

#endif
