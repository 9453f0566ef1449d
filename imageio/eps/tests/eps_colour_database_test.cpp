// The colour database of the EPS parameters: each parameter object holds one use of the running
// database, else opens the one the configuration store names, for as long as it lives; without
// one no parameters (and no context plug-in) result, and the log says why.
#include "../../tests/colour_database_environment.h"
#include "eps_peer_util.h"

#include <eps/eps_exceptions.h>
#include <eps/eps_ftd.h>
#include <eps/eps_inkpreview.h>
#include <eps/eps_param.h>
#include <eps/eps_psd.h>
#include <iobase/iob_buffer.h>
#include <reuse/lwq_messages.h>
#include <tidb_base.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

extern "C" bool __QX_INITIALIZATION_FUNCTION_EPS_IMODULE__();

namespace {

namespace fs = std::filesystem;
using qxtest::ColourDatabaseEnvironment;

std::vector<std::string> g_log;

// The lines written to the kernel's log while it lives.
struct LogCapture {
  LWQ_TMessageSinks old;
  LogCapture() {
    g_log.clear();
    old = LWQ_SetMessageSinks({nullptr, [](const char* line) { g_log.emplace_back(line); }, nullptr});
  }
  ~LogCapture() { LWQ_SetMessageSinks(old); }
};

class EpsParamColourManagement : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::getenv("QX_CMS"), nullptr);
    ASSERT_EQ(std::getenv("QX_DATA_CMS"), nullptr);
    ASSERT_FALSE(TCMS_IsInitialized());
  }
  void TearDown() override {
    ::unsetenv("QX_CMS");
    ::unsetenv("QX_DATA_CMS");
    ColourDatabaseEnvironment::NameInStore();
    while (TCMS_IsInitialized()) TCMS_Exit();
    // The database keeps the last root it was given: the program's copy again for what follows.
    const qxtest::ColourDatabaseUse reset;
  }
};

// With nothing running, the parameters open the database the store names and close it when they
// go; a copy holds a use of its own; the ink look-ups answer from that database meanwhile.
TEST_F(EpsParamColourManagement, ParametersOpenTheStoresDatabaseForTheirLife) {
  {
    EPS_TParam p;
    EXPECT_TRUE(TCMS_IsInitialized());
    // "TCS01" of the copy's book "TCS".
    const std::vector<double> tcs = p.GetInkRGB("TCS01", "TCS", "");
    ASSERT_EQ(tcs.size(), 3u);
    // The copy's books hold no process or display inks: the standard inks get no preview.
    EXPECT_EQ(p.GetInkRGB("cyan", "process", ""), std::vector<double>{});
    EXPECT_EQ(p.GetInkRGB("green", "display", ""), std::vector<double>{});
    {
      const EPS_TParam copy(p);
      EXPECT_EQ(copy.GetInkRGB("TCS01", "TCS", ""), tcs);
    }
    EXPECT_TRUE(TCMS_IsInitialized());
    EPS_PSD_TParam photoshop;
  }
  EXPECT_FALSE(TCMS_IsInitialized());
  // Made again, they open it again.
  {
    EPS_TParam p;
    EXPECT_TRUE(TCMS_IsInitialized());
  }
  EXPECT_FALSE(TCMS_IsInitialized());
}

// A database already running (here on a tree of its own, with a book the store's copy lacks) is
// the one the parameters use: they count one more use of it and leave it running.
TEST_F(EpsParamColourManagement, ParametersJoinTheRunningDatabase) {
  const fs::path own = fs::path(QX_TEST_TMP_DIR) / ("eps-own-database-" + std::to_string(::getpid()));
  fs::remove_all(own);
  fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", own, fs::copy_options::recursive);
  fs::create_directories(own / "w" / "idb");
  ASSERT_EQ(TCMS_InitCMSRootDirSpec(own.c_str()), 0);
  ASSERT_EQ(TIDB_CreateBook("Joined", nullptr, 1, 2, 2), 0);
  const double lab[3] = {50, 60, 40};
  TInk* ink = TInk_NewFromProcData("lab", lab, 0, "Joined Red", nullptr);
  ASSERT_NE(ink, nullptr);
  ASSERT_EQ(TIDB_PutInkAtPosition("Joined", 0, 0, 0, ink, nullptr, false), 0);
  TCMS_ObjDelete(ink);
  {
    EPS_TParam p;
    const std::vector<double> rgb = p.GetInkRGB("Joined Red", "Joined", "");
    ASSERT_EQ(rgb.size(), 3u);
    EXPECT_GT(rgb[0], rgb[1]);
  }
  EXPECT_TRUE(TCMS_IsInitialized());
  TCMS_Exit();
  EXPECT_FALSE(TCMS_IsInitialized());
  fs::remove_all(own);
}

// The environment's QX_CMS names the database when nothing runs: the store is not asked.
TEST_F(EpsParamColourManagement, TheEnvironmentNamesTheDatabase) {
  IOB_CfsWrap()->Delete(QX_TString(ColourDatabaseEnvironment::kResourcePath));
  ::setenv("QX_CMS", ColourDatabaseEnvironment::Root().c_str(), 1);
  {
    EPS_TParam p;
    EXPECT_TRUE(TCMS_IsInitialized());
  }
  EXPECT_FALSE(TCMS_IsInitialized());
}

// QX_DATA_CMS names the database as well: the store, which names a folder of no database here,
// is not asked.
TEST_F(EpsParamColourManagement, TheDataEnvironmentNamesTheDatabase) {
  const std::string missing = std::string(QX_TEST_TMP_DIR) + "/no-colour-database";
  fs::remove_all(missing);
  const QX_TURL url = QX_TURL::FromLocalName(QX_TString(missing.c_str()));
  IOB_CfsWrap()->SetAt(QX_TString(ColourDatabaseEnvironment::kRootPath),
                       QX_TAny(static_cast<const QX_IPackable&>(url)));
  ::setenv("QX_DATA_CMS", ColourDatabaseEnvironment::Root().c_str(), 1);
  {
    EPS_TParam p;
    EXPECT_TRUE(TCMS_IsInitialized());
    EXPECT_EQ(p.GetInkRGB("TCS01", "TCS", "").size(), 3u);
  }
  EXPECT_FALSE(TCMS_IsInitialized());
}

// No database: none running, none in the environment, and the store names none or a root that is
// no location (its look-up raises, which counts as a failure), or names a folder that holds no colour
// database. Neither parameters of any flavour nor a context plug-in result; the log says why and
// the error names it; nothing stays started.
TEST_F(EpsParamColourManagement, WithoutADatabaseNoParametersResult) {
  const std::string missing = std::string(QX_TEST_TMP_DIR) + "/no-colour-database";
  fs::remove_all(missing);
  const std::vector<std::pair<const char*, std::function<void()>>> stores = {
      {"no resource", [] { IOB_CfsWrap()->Delete(QX_TString(ColourDatabaseEnvironment::kResourcePath)); }},
      {"a root that is no location",
       [] { IOB_CfsWrap()->SetAt(QX_TString(ColourDatabaseEnvironment::kRootPath), QX_TAny(QX_TString(""))); }},
      {"a folder of no database",
       [&] {
         const QX_TURL url = QX_TURL::FromLocalName(QX_TString(missing.c_str()));
         IOB_CfsWrap()->SetAt(QX_TString(ColourDatabaseEnvironment::kRootPath),
                              QX_TAny(static_cast<const QX_IPackable&>(url)));
       }},
  };
  const std::vector<std::pair<const char*, std::function<void()>>> makers = {
      {"EPS_TParam", [] { EPS_TParam p; }},
      {"EPS_PSD_TParam", [] { EPS_PSD_TParam p; }},
      {"EPS_TFTD::CreateContextPlugin",
       [] {
         static const char kText[] = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 10 10\n";
         IOB_TMemoryRef buffer(static_cast<QX_TUInt32>(sizeof kText - 1), kText);
         EPS_TFTD plugin;
         QX_TList plugins;
         std::unique_ptr<FTD_IContextPlugin> context(
             plugin.CreateContextPlugin(QX_TURL(), buffer, IOB_TImageTicket::kFullInfo, 0x7F, plugins));
       }},
  };
  for (const auto& [store, change] : stores) {
    for (const auto& [maker, make] : makers) {
      SCOPED_TRACE(std::string(store) + ", " + maker);
      ColourDatabaseEnvironment::NameInStore();
      change();
      const LogCapture log;
      std::string message;
      try {
        make();
        ADD_FAILURE() << "made without a colour database";
      } catch (const EPS_EParamsCMSInitializationFailed& e) {
        message = e.GetMessage().ToUTF8();
      }
      EXPECT_EQ(message, "The CMS cannot be initialized.");
      EXPECT_FALSE(TCMS_IsInitialized());
      ASSERT_EQ(g_log.size(), 1u);
      EXPECT_NE(g_log[0].find("EPS_TContextPlugin: The CMS cannot be initialized.\n"), std::string::npos) << g_log[0];
    }
  }
  // With the store's database named again, parameters result.
  ColourDatabaseEnvironment::NameInStore();
  {
    EPS_TParam p;
    EXPECT_TRUE(TCMS_IsInitialized());
  }
  EXPECT_FALSE(TCMS_IsInitialized());
}

// The ink previews start the database at the root the store names also while one is running:
// the running database (on a copy of the store's tree without its book "TCS") is counted once
// more and stays as it is; the store's root is where the next start opens it once it has closed.
TEST_F(EpsParamColourManagement, InkPreviewsNameTheStoresRootWhileADatabaseRuns) {
  const fs::path own = fs::path(QX_TEST_TMP_DIR) / ("eps-running-database-" + std::to_string(::getpid()));
  fs::remove_all(own);
  fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", own, fs::copy_options::recursive);
  fs::remove(own / "w" / "idb" / "idb_TCS_gen.res");
  fs::remove(own / "w" / "idb" / "cb_TCS_pos.res");
  ASSERT_EQ(TCMS_InitCMSRootDirSpec(own.c_str()), 0);
  const auto known = [] {
    TInk* found = TInk_New("TCS", "TCS01");
    if (found) TCMS_ObjDelete(found);
    return found != nullptr;
  };
  ASSERT_FALSE(known());
  ACQ_TInkInfo info(1, 8);
  info.inks[0].name = QX_TString("TCS01");
  EXPECT_NO_THROW(EPS_SetInkPreviews({"%%CMYKCustomColor: 0 0.6 0.9 0 (TCS01)"}, info));
  ASSERT_TRUE(info.inks[0].preview);
  // Still the running database, with its one use.
  EXPECT_FALSE(known());
  EXPECT_TRUE(TCMS_IsInitialized());
  TCMS_Exit();
  EXPECT_FALSE(TCMS_IsInitialized());
  // Opened again without a root: the store's copy, with its book.
  ASSERT_EQ(TCMS_Init(), 0);
  EXPECT_TRUE(known());
  TCMS_Exit();
  fs::remove_all(own);
}

// The ink previews of a producer check the comments' colours against the colour database:
// a database that cannot be started raises EPS_EAcqTCMSInitializationFailed (out of the
// producer's constructor) and leaves nothing running; with the store's database they are set.
TEST_F(EpsParamColourManagement, InkPreviewsWithoutADatabaseRaise) {
  const std::string missing = std::string(QX_TEST_TMP_DIR) + "/no-colour-database";
  fs::remove_all(missing);
  const QX_TURL url = QX_TURL::FromLocalName(QX_TString(missing.c_str()));
  IOB_CfsWrap()->SetAt(QX_TString(ColourDatabaseEnvironment::kRootPath),
                       QX_TAny(static_cast<const QX_IPackable&>(url)));
  ACQ_TInkInfo info(1, 8);
  info.inks[0].name = QX_TString("Orange");
  const std::vector<std::string> comments = {"%%CMYKCustomColor: 0 0.6 0.9 0 (Orange)"};
  EXPECT_THROW(EPS_SetInkPreviews(comments, info), EPS_EAcqTCMSInitializationFailed);
  EXPECT_FALSE(TCMS_IsInitialized());
  ColourDatabaseEnvironment::NameInStore();
  EXPECT_NO_THROW(EPS_SetInkPreviews(comments, info));
  ASSERT_TRUE(info.inks[0].preview);
  EXPECT_EQ(info.inks[0].preview->values, (std::vector<double>{0, 0.6, 0.9, 0}));
  EXPECT_FALSE(TCMS_IsInitialized());
}

// Detection of an EPS file ImageMagick wrote: with the store's database an EPS image; without a
// database the module makes no context for it, so the detector recognises no file (and the log
// says why) instead of describing one whose inks have lost their colours.
TEST_F(EpsParamColourManagement, DetectionWithoutADatabaseGivesNoEpsImage) {
  ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_EPS_IMODULE__());
  const std::string with = epstest::Dir() + "/cms_with.eps", without = epstest::Dir() + "/cms_without.eps";
  ASSERT_EQ(epstest::Shell("convert -size 6x4 gradient: -colorspace Gray -depth 8 eps2:" + with), 0);
  fs::copy_file(with, without, fs::copy_options::overwrite_existing);
  const std::vector<IOB_TImageTicket> found = epstest::Detect(with);
  ASSERT_FALSE(found.empty());
  EXPECT_EQ(epstest::Text(found[0].FileFormat), "EPS");
  EXPECT_FALSE(TCMS_IsInitialized());
  IOB_CfsWrap()->Delete(QX_TString(ColourDatabaseEnvironment::kResourcePath));
  const LogCapture log;
  EXPECT_THROW(epstest::Detect(without), FTD_EPluginFileNotRecognized);
  EXPECT_FALSE(TCMS_IsInitialized());
  bool said = false;
  for (const std::string& line : g_log) said = said || line.find("The CMS cannot be initialized.") != std::string::npos;
  EXPECT_TRUE(said);
}

}  // namespace
