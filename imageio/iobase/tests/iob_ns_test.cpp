// Name search: folders and "%BASE%", the missing-path cache, rules, the fallbacks of external
// references, and names that would leave the search folders.
#include "iob_test_helpers.h"

#include <iobase/iob_cfswrap.h>
#include <iobase/iob_ns.h>
#include <iobase/iob_utils.h>

#include <QXTypes/qx_classinfo.h>
#include <QXTypes/qx_tarray.h>

#include <reuse/lwq_messages.h>

#include <cstdlib>
#include <filesystem>

namespace {

std::vector<std::string> g_logs;
void KeepLog(const char* line) { g_logs.emplace_back(line); }

struct NameSearch : iobtest::Started {
  // The configuration store is shared by the process, so it is reset here and again in TearDown;
  // otherwise one test's folders would reach the next. QX_DAT points at the temporary folder,
  // which holds no rule file unless a test writes one.
  void SetUp() override {
    iobtest::Started::SetUp();
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_IOB_NS__());
    g_logs.clear();
    m_old = LWQ_SetMessageSinks({nullptr, &KeepLog, nullptr});
    IOB_ResetCfsForTesting();
    std::filesystem::create_directories(dir.File("images"));
    std::filesystem::create_directories(dir.File("jobs"));
    setenv("QX_DAT", dir.path.c_str(), 1);
  }
  void TearDown() override {
    LWQ_SetMessageSinks(m_old);
    IOB_ResetCfsForTesting();
    unsetenv("QX_DAT");
  }
  // Writes the "Default" entry as an array of three: the folder list, an empty dictionary and an
  // empty list. It has to run before the IOB_TNameSearch that is meant to use it is constructed.
  void Configure(std::initializer_list<std::string> folders) {
    QX_TList list;
    for (const std::string& f : folders) list.Append(QX_TAny(QX_TString(f.c_str())));
    QX_TArray entry(3);
    entry[0] = QX_TAny(static_cast<const QX_IPackable&>(list));
    entry[1] = QX_TAny(static_cast<const QX_IPackable&>(QX_TDict()));
    entry[2] = QX_TAny(static_cast<const QX_IPackable&>(QX_TList()));
    IOB_CfsWrap()->SetAt(QX_TString("/Resources/Modules/IOB/NameSearch/Default"),
                         QX_TAny(static_cast<const QX_IPackable&>(entry)));
  }
  iobtest::TempDir dir;
  LWQ_TMessageSinks m_old{};
};

}  // namespace

// The module's registration leaves the base's types up to IOB_ICfs and the search itself
// initialised; a second registration finds them done and succeeds again.
TEST_F(NameSearch, RegistrationInitialisesTheSearchAndTheBaseTypes) {
  ASSERT_TRUE(IOB_NS_RegisterClasses());
  ASSERT_TRUE(IOB_NS_RegisterClasses());
  for (const char* name : {"IOB_EIOBASE", "IOB_EUnsupportedProtocol", "IOB_ICfs", "IOB_TNameSearch"}) {
    const QX_TClassInfo* d = QX_TClassInfo::Find(name);
    ASSERT_NE(d, nullptr) << name;
    EXPECT_TRUE(d->IsInitialised()) << name;
  }
}

TEST_F(NameSearch, WithoutConfigurationOnlyTheBaseFolder) {
  // Configure has not been called, so reading the entry fails. That costs one log line, and the
  // search goes on with a single folder, the base folder given with each call.
  IOB_TNameSearch search(IOB_TNameSearch::DefaultConfiguration());
  ASSERT_EQ(g_logs.size(), 1u);
  EXPECT_EQ(g_logs[0],
            "LOG: IOB_NS - Error occured reading data from CFS [/Resources/Modules/IOB/NameSearch/Default]. Empty "
            "configuration will be used\n");
  ASSERT_EQ(search.SearchFolders().GetCount(), 1u);
  iobtest::WriteFile(dir.File("jobs/a.tif"), "x");
  QX_TString out;
  EXPECT_TRUE(search.SearchFile(QX_TString("a.tif"), out, QX_TString(dir.File("jobs").c_str())));
  EXPECT_EQ(std::string(out.ToUTF8()), dir.File("jobs/a.tif"));
  // "%BASE%" with an empty base folder is skipped, not tested as a relative path.
  EXPECT_FALSE(search.SearchFile(QX_TString("a.tif"), out, QX_TString()));
  // On failure the output receives the name that was asked for, not the path found by the call
  // before.
  EXPECT_EQ(std::string(out.ToUTF8()), "a.tif");
  EXPECT_TRUE(IOB_TNameSearch::UsesDefaultConfiguration());
}

TEST_F(NameSearch, FoldersInOrderAndTheMissingCache) {
  // The first folder is given with a trailing slash, the second without; the expected paths show
  // that no slash is doubled.
  Configure({dir.File("images") + "/", "%BASE%"});
  IOB_TNameSearch search(QX_TString("Default"));
  iobtest::WriteFile(dir.File("jobs/a.tif"), "jobs");
  iobtest::WriteFile(dir.File("images/a.tif"), "images");
  QX_TString out;
  // The file exists in both folders, and images wins because it is listed first.
  ASSERT_TRUE(search.SearchFile(QX_TString("a.tif"), out, QX_TString(dir.File("jobs").c_str())));
  EXPECT_EQ(std::string(out.ToUTF8()), dir.File("images/a.tif"));
  // Missing once: missing for this object, even after the file appears.
  EXPECT_FALSE(search.SearchFile(QX_TString("b.tif"), out, QX_TString(dir.File("jobs").c_str())));
  const QX_TUInt32 misses = search.MissingCount();
  // Two misses for one name: b.tif was tried in images and in jobs. The rule file is absent, so no
  // other spelling is tried.
  EXPECT_EQ(misses, 2u);
  iobtest::WriteFile(dir.File("jobs/b.tif"), "late");
  EXPECT_FALSE(search.SearchFile(QX_TString("b.tif"), out, QX_TString(dir.File("jobs").c_str())));
  EXPECT_EQ(search.MissingCount(), misses);
  // The cache belongs to the object, so a new one finds the file that appeared late.
  IOB_TNameSearch fresh(QX_TString("Default"));
  EXPECT_TRUE(fresh.SearchFile(QX_TString("b.tif"), out, QX_TString(dir.File("jobs").c_str())));
  EXPECT_EQ(std::string(IOB_TNameSearch::AppendSeparator(QX_TString("C:\\x\\"), 1).ToUTF8()), "C:\\x\\");
  // The number selects the style of the closing character: 1 a backslash, 4 a slash, 3 a bracket.
  // One that is already there is not repeated.
  EXPECT_EQ(std::string(IOB_TNameSearch::AppendSeparator(QX_TString("/x"), 4).ToUTF8()), "/x/");
  EXPECT_EQ(std::string(IOB_TNameSearch::AppendSeparator(QX_TString("[a"), 3).ToUTF8()), "[a]");
}

TEST_F(NameSearch, RulesAreTriedAfterThePlainName) {
  Configure({"%BASE%"});
  iobtest::WriteFile(dir.File("gnt.rsrc"), "\\Lower\nAZ az\n\\Dollar\nAZ az s$\n");
  iobtest::WriteFile(dir.File("jobs/$s$ep1.ct"), "escaped");
  IOB_TNameSearch search(QX_TString("Default"));
  QX_TString out;
  // The plain Sep1.ct is not on disk. A rule turns the capital S into $s$ and leaves the rest
  // alone, which gives $s$ep1.ct.
  ASSERT_TRUE(search.SearchFile(QX_TString("Sep1.ct"), out, QX_TString(dir.File("jobs").c_str())));
  EXPECT_EQ(std::string(out.ToUTF8()), dir.File("jobs/$s$ep1.ct"));
  // Without a rule file the plain name is tried once and the missing file reported once.
  std::filesystem::remove(dir.File("gnt.rsrc"));
  // Reports are collected for the whole process, so earlier ones have to go before counting.
  iobtest::g_reports.clear();
  IOB_TNameSearch bare(QX_TString("Default"));
  EXPECT_FALSE(bare.SearchFile(QX_TString("x.ct"), out, QX_TString(dir.File("jobs").c_str())));
  EXPECT_FALSE(bare.SearchFile(QX_TString("y.ct"), out, QX_TString(dir.File("jobs").c_str())));
  ASSERT_EQ(iobtest::g_reports.size(), 1u);
  EXPECT_EQ(iobtest::g_reports[0], "GNT NOGNTFILE: GNT Resource file <QX_DAT:gnt.rsrc> not found");
  EXPECT_EQ(bare.MissingCount(), 2u);
}

TEST_F(NameSearch, ExternalReferenceFallbacks) {
  Configure({"%BASE%"});
  const QX_TURL job = iobtest::FileURL(dir.File("jobs/job.tif"));
  iobtest::WriteFile(dir.File("jobs/job.tif"), "referring");
  iobtest::WriteFile(dir.File("jobs/job.ct"), "ct part");
  IOB_TNameSearch search(QX_TString("Default"));
  QX_TString out;
  // sep1.ct does not exist beside the job, so the referring file's name is tried with the wanted
  // extension: job.tif leads to job.ct.
  ASSERT_TRUE(search.FindExternalRef(QX_TString("sep1.ct"), out, job, QX_TString(".ict")));
  EXPECT_EQ(std::string(out.ToUTF8()), dir.File("jobs/job.ct"));
  // The same fallback would lead to job.tif, which exists but is the referring file itself, so it
  // is not accepted. No job.ilw exists yet either.
  EXPECT_FALSE(search.FindExternalRef(QX_TString("x.tif"), out, job, QX_TString(".ilw")));
  iobtest::WriteFile(dir.File("jobs/job.ilw"), "lw part");
  // An empty name leaves just the given extension to go by. The search object is the one that
  // failed above, and its earlier miss does not hide the file created since.
  ASSERT_TRUE(search.FindExternalRef(QX_TString(), out, job, QX_TString(".ilw")));
  EXPECT_EQ(std::string(out.ToUTF8()), dir.File("jobs/job.ilw"));
  QX_TURL url;
  ASSERT_TRUE(search.FindExternalRefURL(QX_TString("sep1.ct"), url, job, QX_TString()));
  EXPECT_EQ(std::string(url.GetLocalName().ToUTF8()), dir.File("jobs/job.ct"));
  EXPECT_FALSE(
      search.FindExternalRefURL(QX_TString("none.zz"), url, iobtest::FileURL(dir.File("jobs/other.q")), QX_TString()));
  // The address still held job.ct from the call before; a failed search empties it.
  EXPECT_TRUE(url.GetPath().IsEmpty());
}

TEST_F(NameSearch, NamesStayInsideTheSearchFolders) {
  Configure({dir.File("images"), "%BASE%"});
  // The file really exists one level above both folders, so the failures below come from refusing
  // the name and not from a missing file.
  iobtest::WriteFile(dir.File("secret.tif"), "outside");
  iobtest::WriteFile(dir.File("images/plate.tif"), "inside");
  IOB_TNameSearch search(QX_TString("Default"));
  QX_TString out;
  for (const char* name : {"../secret.tif", "..\\secret.tif", "sub/../../secret.tif"})
    EXPECT_FALSE(search.SearchFile(QX_TString(name), out, QX_TString(dir.File("jobs").c_str()))) << name;
  const std::string absolute = dir.File("secret.tif");
  // An absolute name is cut down to secret.tif, which neither search folder holds, although the
  // full path would open.
  EXPECT_FALSE(search.SearchFile(QX_TString(absolute.c_str()), out, QX_TString(dir.File("jobs").c_str())));
  // A name written with another machine's folders is looked for by its last component.
  ASSERT_TRUE(search.SearchFile(QX_TString("C:\\jobs\\plate.tif"), out, QX_TString(dir.File("jobs").c_str())));
  EXPECT_EQ(std::string(out.ToUTF8()), dir.File("images/plate.tif"));
  ASSERT_TRUE(search.SearchFile(QX_TString("/mnt/server/plate.tif"), out, QX_TString()));
  EXPECT_EQ(std::string(out.ToUTF8()), dir.File("images/plate.tif"));
  EXPECT_EQ(std::string(IOB_TNameSearch::ConfinedName(QX_TString("a/b.tif")).ToUTF8()), "a/b.tif");
  // The last component is what counts: "x/.." ends in a step upwards and gives an empty name,
  // while "a/b.tif" keeps its subfolder.
  EXPECT_TRUE(IOB_TNameSearch::ConfinedName(QX_TString("x/..")).IsEmpty());
}

TEST_F(NameSearch, GlobalConfiguration) {
  QX_TList folders;
  folders.Append(QX_TAny(QX_TString(dir.File("images").c_str())));
  IOB_NS_SetGlobalConfiguration(folders, QX_TList(), QX_TDict());
  // An empty name selects the global configuration. The extra parentheses are needed, since
  // without them the line would declare a function.
  IOB_TNameSearch global((QX_TString()));
  // One folder was given; "%BASE%" is added behind it, at index 1.
  ASSERT_EQ(global.SearchFolders().GetCount(), 2u);
  EXPECT_EQ(std::string(IOB_ObjectText(global.SearchFolders().GetAt(1)).ToUTF8()), "%BASE%");
  // The global configuration outlives this test, so it is set back to empty lists.
  IOB_NS_SetGlobalConfiguration(QX_TList(), QX_TList(), QX_TDict());
}
