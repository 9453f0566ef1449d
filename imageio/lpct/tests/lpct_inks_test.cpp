// GRO files of the version with a table directory: in their ink tables only used records
// count, colours are on the 255 scale, and inks known only by name are looked up in the colour
// database, which the detector starts on demand (a real colour database made at test time);
// their fonts come from the font table.
#include <lpct/lpct.h>

#include <ftd/ftd_core.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "fontdb/FontDirDatabase.h"
#include "fontdb/FontEntryCreate.h"
#include "fontdb/fontdb.h"
#include "tools/krnexit.h"
#include "libgro/gro_fonttable.h"
#include "libgro/gro_ctable.h"
#include "libgro/grofio.h"
#include "reuse/lwq_messages.h"
#include "tcms_base.h"
#include "tidb_base.h"
#include "tiff_test_util.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

void Put16(Bytes& b, std::size_t at, std::uint32_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void Put32(Bytes& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

std::string Text(const QX_TAny& a) {
  const auto* s = static_cast<const QX_TString*>(a.DynamicCast("QX_TString"));
  return s ? std::string(s->ToUTF8()) : std::string("<none>");
}
double Real(const QX_TAny& a) {
  const auto* d = static_cast<const QX_TDouble*>(a.DynamicCast("QX_TDouble"));
  return d ? *d : -1;
}

struct GroInks : ::testing::Test {
  void SetUp() override {
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_LPCT_IMODULE__());
    folder = fs::path(tifftest::TmpDir()) / ("groinks-" + std::to_string(::getpid()));
    fs::remove_all(folder);
    root = (folder / "cms").string();
    fs::create_directories(folder);
    fs::copy(std::string(QX_TESTDATA_DIR) + "/qxcms/cmsdata", root, fs::copy_options::recursive);
    fs::create_directories(root + "/w/idb");
    ASSERT_EQ(TCMS_InitCMSRootDirSpec(root.c_str()), 0);
    // Names are looked up in the designer book (the standard books answer only their own
    // name forms).
    ASSERT_EQ(TIDB_CreateBookEx("designer", nullptr, 1, 4, 4, 2), 0);
    const double lab[3] = {45, 68, 48};
    TInk* red = TInk_NewFromProcData("lab", lab, 100, "Test Red 123", nullptr);
    ASSERT_NE(red, nullptr);
    ASSERT_EQ(TIDB_PutInkAtPosition("designer", 0, 0, 0, red, "Test Red 123", false), 0);
    TCMS_ObjDelete(red);
    ASSERT_EQ(TIDB_FlushBook("designer"), 0);
    while (TCMS_IsInitialized()) TCMS_Exit();
  }
  void TearDown() override {
    ::unsetenv("QX_CMS");
    KRN_exit();  // ends the session the detector started
    while (TCMS_IsInitialized()) TCMS_Exit();
    fs::remove_all(folder);
  }
  // A version-6 drawing whose table directory holds an ink table (table 2) of four records:
  // cyan, an unused one, a book ink by name and a named colour of the database.
  std::string File() {
    Bytes b(512, 0);
    b[0] = 'F', b[1] = '1';
    Put16(b, 2, 6);
    Put32(b, 16, 2540);
    const std::size_t inks = b.size();
    Bytes table(6 + 4 * 36, 0);
    Put16(table, 4, 4);
    auto record = [&](int j) { return 6 + 36 * j; };
    table[record(0) + 6] = 2, Put32(table, record(0) + 16, 3);
    table[record(2) + 6] = 1, std::memcpy(&table[record(2) + 20], "Test Red 123", 12);
    table[record(3) + 6] = 3, table[record(3) + 1] = 10, std::memcpy(&table[record(3) + 20], "Unknown Ink", 11);
    b.insert(b.end(), table.begin(), table.end());
    const std::size_t dir = b.size();
    Bytes d(16 + 8 * 8, 0);
    Put32(d, 0, 1);
    Put32(d, 4, 8);
    Put32(d, 16 + 8 * 2, static_cast<std::uint32_t>(table.size()));
    Put32(d, 16 + 8 * 2 + 4, static_cast<std::uint32_t>(inks));
    b.insert(b.end(), d.begin(), d.end());
    Put32(b, 112, static_cast<std::uint32_t>(d.size()));
    Put32(b, 116, static_cast<std::uint32_t>(dir));
    Put32(b, 68, 512);
    const std::string path = (folder / "inks.gro").string();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    return path;
  }
  IOB_TImageTicket Detect(const std::string& path) {
    FTD_TCore core;
    IOB_TImageProxy proxy;
    core.FillImageProxyFromURL(proxy, QX_TURL::FromLocalName(QX_TString(path.c_str())), IOB_TImageTicket::kFullInfo, 7);
    return proxy.GetCurrentTicket();
  }
  fs::path folder;
  std::string root;
};

}  // namespace

TEST_F(GroInks, UsedInksAreNamedThroughTheColourDatabase) {
  ::setenv("QX_CMS", root.c_str(), 1);
  const IOB_TImageTicket t = Detect(File());
  EXPECT_EQ(t.NrInks, 3);
  const QX_TAny* names = t.ExtendedInfoDict->Find("Ink.Names");
  const QX_TAny* types = t.ExtendedInfoDict->Find("Ink.Types");
  const QX_TAny* reds = t.ExtendedInfoDict->Find("Ink.R");
  ASSERT_NE(names, nullptr);
  ASSERT_NE(types, nullptr);
  const auto* n = static_cast<const QX_TArray*>(names->DynamicCast("QX_TArray"));
  const auto* ty = static_cast<const QX_TArray*>(types->DynamicCast("QX_TArray"));
  const auto* r = static_cast<const QX_TArray*>(reds->DynamicCast("QX_TArray"));
  ASSERT_EQ(n->GetCount(), 3);
  EXPECT_EQ(Text((*n)[0]), "cyan");
  EXPECT_EQ(Text((*ty)[0]), "process");
  EXPECT_EQ(Text((*n)[1]), "Test Red 123");
  EXPECT_EQ(Text((*ty)[1]), "designer");  // the book the database found it in
  // The database's colour of the red ink, not the record's zeros.
  EXPECT_GT(Real((*r)[1]), 0.5);
  // An ink the database does not know keeps its text, with no type; its colour is 10/255.
  EXPECT_EQ(Text((*n)[2]), "Unknown Ink");
  EXPECT_EQ(Text((*ty)[2]), "");
  EXPECT_NEAR(Real((*r)[2]), 10.0 / 255, 1e-9);
}

// The session the detector starts for the ink names is one for every detection while the
// kernel is open and ends at the kernel's exit: each exit leaves no session behind, and the
// next detection starts one again.
TEST_F(GroInks, TheDetectorsColourSessionEndsAtTheKernelsExit) {
  ::setenv("QX_CMS", root.c_str(), 1);
  ASSERT_FALSE(TCMS_IsInitialized());
  const std::string made = File();
  for (int round = 0; round < 3; ++round) {
    // A file of its own each round: a known file's ticket would come from the detector's cache.
    const std::string path = (folder / ("inks-" + std::to_string(round) + ".gro")).string();
    fs::copy_file(made, path);
    const IOB_TImageTicket first = Detect(path);
    EXPECT_TRUE(TCMS_IsInitialized()) << round;
    const IOB_TImageTicket second = Detect(path);
    const auto* types =
        static_cast<const QX_TArray*>(second.ExtendedInfoDict->Find("Ink.Types")->DynamicCast("QX_TArray"));
    ASSERT_EQ(types->GetCount(), 3);
    EXPECT_EQ(Text((*types)[1]), "designer") << round;
    KRN_exit();
    EXPECT_FALSE(TCMS_IsInitialized()) << round;
  }
}

// Each detector holds at most one session of its own: started once however often it is asked
// for, ended by ReleaseCMS (and again harmlessly), by the destructor, or by the kernel's exit
// while the detector lives on.
TEST_F(GroInks, ADetectorsSessionIsReleasedByItsOwnerOrTheKernelsExit) {
  ::setenv("QX_CMS", root.c_str(), 1);
  ASSERT_FALSE(TCMS_IsInitialized());
  {
    LPCT_TContextFTD detector;
    EXPECT_FALSE(detector.CMSStarted());
    ASSERT_TRUE(detector.StartCMS());
    ASSERT_TRUE(detector.StartCMS());
    EXPECT_TRUE(detector.CMSStarted());
    EXPECT_TRUE(TCMS_IsInitialized());
    detector.ReleaseCMS();
    EXPECT_FALSE(detector.CMSStarted());
    EXPECT_FALSE(TCMS_IsInitialized());  // one start, one end
    detector.ReleaseCMS();
    ASSERT_TRUE(detector.StartCMS());
  }
  EXPECT_FALSE(TCMS_IsInitialized());
  LPCT_TContextFTD kept;
  ASSERT_TRUE(kept.StartCMS());
  KRN_exit();
  EXPECT_FALSE(kept.CMSStarted());
  EXPECT_FALSE(TCMS_IsInitialized());
  // A database that cannot be opened: no session, and the next ask tries again.
  fs::remove_all(root);
  ::setenv("QX_CMS", (folder / "missing").c_str(), 1);
  EXPECT_FALSE(kept.StartCMS());
  EXPECT_FALSE(kept.CMSStarted());
}

TEST_F(GroInks, WithoutColourManagementBookInksKeepTheirNames) {
  // The colour database is gone: the detector cannot start the colour management.
  fs::remove_all(root);
  ::setenv("QX_CMS", (folder / "missing").c_str(), 1);
  const IOB_TImageTicket t = Detect(File());
  const auto* n = static_cast<const QX_TArray*>(t.ExtendedInfoDict->Find("Ink.Names")->DynamicCast("QX_TArray"));
  const auto* ty = static_cast<const QX_TArray*>(t.ExtendedInfoDict->Find("Ink.Types")->DynamicCast("QX_TArray"));
  ASSERT_EQ(n->GetCount(), 3);
  EXPECT_EQ(Text((*n)[1]), "Test Red 123");
  EXPECT_EQ(Text((*ty)[1]), "wqz1000c");
}

// An LP file of version 1 keeps its inks in 12-byte records: a book ink is named by the
// standard-ink table of its code (empty when the table does not have it) and asks the detector
// for the colour management; when that cannot start, each such ink reports it and keeps its
// standard name and type.
namespace {

std::string g_reports;
void HearReport(const char* line) { g_reports += line; }

std::string OldLp(const fs::path& folder, const std::string& name) {
  Bytes b(512, 0);
  b[0] = 'H', b[1] = '1';
  Put16(b, GRO_Field::VERSION, 1);
  Put16(b, GRO_Field::LEVEL, 1);
  Put16(b, GRO_Field::CTABS, 1);
  Put32(b, GRO_Field::GUPI, 16000);
  Put32(b, GRO_Field::VSIZE, 16000);
  Put32(b, GRO_Field::HSIZE, 16000);
  Put32(b, GRO_Field::NROWS, 1);
  Put32(b, GRO_Field::NCOLS, 8);
  Put32(b, GRO_Field::COLORS, 2);
  Put32(b, GRO_Field::DATAPTR, 512);
  // Colour tables: two colours, three inks of 12 bytes (kind at 7, code at 8).
  Bytes table(4 + 3 * 12, 0);
  Put16(table, 0, 2);
  Put16(table, 2, 3);
  table[4 + 7] = 1, Put32(table, 4 + 8, 801);  // a book ink the table knows
  table[16 + 7] = 1, Put32(table, 16 + 8, 7);  // a book ink the table does not know
  table[28 + 7] = 2, Put32(table, 28 + 8, 4);
  table[28 + 4] = 3, table[28 + 5] = 60, table[28 + 6] = 45;  // its screen: dot shape, ruling, angle  // black
  Put32(b, GRO_Field::CTABPTR, static_cast<std::uint32_t>(b.size()));
  Put32(b, GRO_Field::CTABLEN, static_cast<std::uint32_t>(table.size()));
  b.insert(b.end(), table.begin(), table.end());
  const std::string path = (folder / name).string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return path;
}

}  // namespace

TEST_F(GroInks, BookInksOfShortRecordsTakeTheStandardInkNames) {
  ::setenv("QX_CMS", root.c_str(), 1);
  ASSERT_FALSE(TCMS_IsInitialized());
  const IOB_TImageTicket t = Detect(OldLp(folder, "old.lp"));
  EXPECT_TRUE(TCMS_IsInitialized());  // the book inks started the colour management
  ASSERT_EQ(t.NrInks, 3);
  const auto* n = static_cast<const QX_TArray*>(t.ExtendedInfoDict->Find("Ink.Names")->DynamicCast("QX_TArray"));
  const auto* ty = static_cast<const QX_TArray*>(t.ExtendedInfoDict->Find("Ink.Types")->DynamicCast("QX_TArray"));
  ASSERT_EQ(n->GetCount(), 3);
  EXPECT_EQ(Text((*n)[0]), "Process Yellow");
  EXPECT_EQ(Text((*ty)[0]), "wqz1000c");
  EXPECT_EQ(Text((*n)[1]), "");
  EXPECT_EQ(Text((*ty)[1]), "wqz1000c");
  EXPECT_EQ(Text((*n)[2]), "black");
  EXPECT_EQ(Text((*ty)[2]), "process");
  const auto array = [&](const char* key) {
    return static_cast<const QX_TArray*>(t.ExtendedInfoDict->Find(key)->DynamicCast("QX_TArray"));
  };
  EXPECT_EQ((*array("Ink.DotShape"))[2].GetUInt32(), 3u);
  EXPECT_DOUBLE_EQ(Real((*array("Ink.LineaturesD"))[2]), 60);
  EXPECT_DOUBLE_EQ(Real((*array("Ink.AnglesD"))[2]), 45);

  // The colour database is gone: each book ink reports that it cannot be started.
  KRN_exit();
  while (TCMS_IsInitialized()) TCMS_Exit();
  fs::remove_all(root);
  ::setenv("QX_CMS", (folder / "missing").c_str(), 1);
  g_reports.clear();
  const LWQ_TMessageSinks old = LWQ_SetMessageSinks({nullptr, nullptr, &HearReport});
  const IOB_TImageTicket u = Detect(OldLp(folder, "old2.lp"));
  LWQ_SetMessageSinks(old);
  const std::string line = "ERROR: LPCT_FTD - CMS can't be initialised\n";
  const std::size_t first = g_reports.find(line);
  ASSERT_NE(first, std::string::npos) << g_reports;
  EXPECT_NE(g_reports.find(line, first + line.size()), std::string::npos) << g_reports;
  const auto* un = static_cast<const QX_TArray*>(u.ExtendedInfoDict->Find("Ink.Names")->DynamicCast("QX_TArray"));
  const auto* ut = static_cast<const QX_TArray*>(u.ExtendedInfoDict->Find("Ink.Types")->DynamicCast("QX_TArray"));
  EXPECT_EQ(Text((*un)[0]), "Process Yellow");
  EXPECT_EQ(Text((*ut)[0]), "wqz1000c");
}

namespace {

// A CT of three named inks whose tag table carries an ink-name block (tag 127): a book ink by
// code (which starts the colour management), a process ink and an ink without a type.
std::string NamedCt(const fs::path& folder, const std::string& block) {
  Bytes b(512, 0);
  b[0] = 'I', b[1] = '1';
  Put16(b, GRO_Field::VERSION, 3);
  Put16(b, GRO_Field::LEVEL, 1);
  Put16(b, GRO_Field::CTABS, 1);
  Put32(b, GRO_Field::GUPI, 1000);
  Put32(b, GRO_Field::VSIZE, 1000);
  Put32(b, GRO_Field::HSIZE, 1000);
  Put32(b, GRO_Field::NROWS, 1);
  Put32(b, GRO_Field::NCOLS, 1);
  Put32(b, GRO_Field::COLORS, 3);
  Put32(b, GRO_Field::DATAPTR, 512);
  Bytes table(4 + 3 * 36, 0);
  Put16(table, 2, 3);
  table[4 + 6] = 1, Put32(table, 4 + 16, 801);
  table[40 + 6] = 2, Put32(table, 40 + 16, 3);
  table[76 + 6] = 4, std::memcpy(&table[76 + 20], "Stored", 6);
  Put32(b, GRO_Field::CTABPTR, static_cast<std::uint32_t>(b.size()));
  Put32(b, GRO_Field::CTABLEN, static_cast<std::uint32_t>(table.size()));
  b.insert(b.end(), table.begin(), table.end());
  Bytes tags(16, 0);
  Put16(tags, 0, 127);
  Put32(tags, 8, static_cast<std::uint32_t>(block.size()));
  Put32(tags, 12, 16);
  tags.insert(tags.end(), block.begin(), block.end());
  Put32(b, GRO_Field::TAGPTR, static_cast<std::uint32_t>(b.size()));
  Put32(b, GRO_Field::TAGLEN, 16);
  b.insert(b.end(), tags.begin(), tags.end());
  const std::string path = (folder / "named.ct").string();
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return path;
}

}  // namespace

// The block names the book ink and the untyped ink; the process ink keeps its name. A name the
// colour database knows takes the database's name and book, any other the line with no type.
TEST_F(GroInks, TheInkNameBlockOfACTNamesItsInks) {
  ::setenv("QX_CMS", root.c_str(), 1);
  const IOB_TImageTicket t = Detect(NamedCt(folder, "0\n3\nTest Red 123\nIgnored\nSpot Two\n"));
  ASSERT_EQ(t.NrInks, 3);
  const auto* n = static_cast<const QX_TArray*>(t.ExtendedInfoDict->Find("Ink.Names")->DynamicCast("QX_TArray"));
  const auto* ty = static_cast<const QX_TArray*>(t.ExtendedInfoDict->Find("Ink.Types")->DynamicCast("QX_TArray"));
  ASSERT_EQ(n->GetCount(), 3);
  EXPECT_EQ(Text((*n)[0]), "Test Red 123");
  EXPECT_EQ(Text((*ty)[0]), "designer");
  EXPECT_EQ(Text((*n)[1]), "cyan");
  EXPECT_EQ(Text((*ty)[1]), "process");
  EXPECT_EQ(Text((*n)[2]), "Spot Two");
  EXPECT_EQ(Text((*ty)[2]), "");
  // A block that announces more lines than the table has inks is refused by the detection.
  KRN_exit();
  fs::remove(folder / "named.ct");
  EXPECT_ANY_THROW(Detect(NamedCt(folder, "0\n4\na\nb\nc\nd\n")));
}

// The fonts of a version-6 drawing come from its font table, resolved through the font
// database (NimbusSans from fonts-urw-base35 in a central folder made at test time).
TEST_F(GroInks, FontsComeFromTheFontTable) {
  const std::string central = (folder / "fonts/").string();
  fs::create_directories(central);
  ::setenv("QX_DATA_FONTS", central.c_str(), 1);
  const std::string t1 = central + "NimbusSans-Regular.t1", afm = central + "NimbusSans-Regular.afm";
  fs::create_symlink("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.t1", t1);
  fs::create_symlink("/usr/share/fonts/type1/urw-base35/NimbusSans-Regular.afm", afm);
  fontdb_setSystemFonts(0);
  fontdb_init();
  FontEntry* e = addFontFromPaths(fontdb_database()->GetDirectory(0, nullptr, nullptr, false), t1, afm, false, -1);
  ASSERT_NE(e, nullptr);
  e->Release();
  const int32_t font = fontdb_findFontPS("NimbusSans-Regular", nullptr, 0) & ~3;
  ASSERT_GT(font, 0);
  const std::string path = (folder / "fonts.gro").string();
  ASSERT_NE(gro_create(path.c_str(), 1, 0, 0, kGRO_Drawing), 0);
  ASSERT_EQ(gro_set_header_key("VERSION", 6), 1);
  EXPECT_EQ(gro_font_number(font, 1), 1);
  ASSERT_EQ(gro_close(), 0);
  const IOB_TImageTicket t = Detect(path);
  const QX_TAny* names = t.ExtendedInfoDict->Find("Font.Names");
  ASSERT_NE(names, nullptr);
  const auto* n = static_cast<const QX_TArray*>(names->DynamicCast("QX_TArray"));
  ASSERT_EQ(n->GetCount(), 1);
  EXPECT_EQ(Text((*n)[0]), "NimbusSans-Regular");
  while (fontdb_useCount() > 0) fontdb_exit();
  ::unsetenv("QX_DATA_FONTS");
}
