// The configuration store: paths, reads that make what they look up, branches, deletion, resource
// folders, and the store's making from a store file, a server or nothing.
#include "iob_test_helpers.h"

#include <iobase/iob_cfswrap.h>
#include <iobase/iob_utils.h>

#include <reuse/lwq_messages.h>
#include <iobase/iob_utils.h>

#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_tsocket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <vector>

namespace {

// The sinks are plain functions and cannot carry state, so lines collect in a global. A test that
// counts them has to clear it first.
std::vector<std::string> g_logs;
void KeepLog(const char* line) { g_logs.emplace_back(line); }

// KeysAt gives its list to the caller, who must delete it. The order of the keys is not relied on:
// tests with several keys sort or count them.
std::vector<std::string> Keys(IOB_ICfs& store, const char* path) {
  std::unique_ptr<QX_TList> keys(store.KeysAt(QX_TString(path)));
  std::vector<std::string> out;
  for (QX_TUInt32 i = 0; i < keys->GetCount(); ++i) out.push_back(IOB_ObjectText(keys->GetAt(i)).ToUTF8());
  return out;
}

// Tests choose the kind of store through environment variables, which outlive a test. TearDown
// therefore puts the old sinks back, removes the variables and then drops the store, so the next
// test does not inherit this one's choice.
struct Store : iobtest::Started {
  void SetUp() override {
    iobtest::Started::SetUp();
    m_old = LWQ_SetMessageSinks({nullptr, &KeepLog, nullptr});
  }
  LWQ_TMessageSinks m_old{};
  void TearDown() override {
    LWQ_SetMessageSinks(m_old);
    unsetenv("IOB_USE_CFS");
    unsetenv("QX_SERVER");
    unsetenv("IOB_TEST_CFS_ACCEPT");
    IOB_ResetCfsForTesting();
  }
  // Dropping the store makes the next IOB_CfsWrap() build one from the environment as it is then.
  // Set the variables before calling this, and do not use a reference from an earlier call
  // afterwards.
  IOB_ICfs& Fresh() {
    IOB_ResetCfsForTesting();
    return *IOB_CfsWrap();
  }
  iobtest::TempDir dir;
};

}  // namespace

// A read of a missing path answers the null value and makes the entry, with its branches.
TEST_F(Store, ReadsMakeTheEntryTheyLookUp) {
  unsetenv("IOB_USE_CFS");
  unsetenv("QX_SERVER");
  IOB_ICfs& store = Fresh();
  EXPECT_TRUE(Keys(store, "/").empty());
  // One read of a missing path creates the whole chain: Resources, Modules and FTD as branches,
  // with Magic holding the null value.
  EXPECT_TRUE(store.Get(QX_TString("/Resources/Modules/FTD/Magic")) == QX_TAny::GetNull());
  EXPECT_EQ(Keys(store, "/"), std::vector<std::string>{"Resources"});
  EXPECT_EQ(Keys(store, "Resources/Modules/FTD"), std::vector<std::string>{"Magic"});
  // Expand and the index operator create what they look up in the same way as Get.
  EXPECT_TRUE(store.Expand(QX_TString("a/b")) == QX_TAny::GetNull());
  EXPECT_TRUE(store[QX_TString("c")] == QX_TAny::GetNull());
  std::vector<std::string> root = Keys(store, "/");
  std::sort(root.begin(), root.end());
  EXPECT_EQ(root, (std::vector<std::string>{"Resources", "a", "c"}));
  EXPECT_EQ(Keys(store, "a"), std::vector<std::string>{"b"});
  // A made entry holds the null value, so a read below it finds no branch.
  EXPECT_THROW(store.Get(QX_TString("c/d")), QX_EEntryIsNotASubtree);
  // KeysAt only looks: a missing last entry is an empty branch and stays missing.
  EXPECT_TRUE(Keys(store, "a/none").empty());
  // The KeysAt call above left no "none" behind, whereas a Get of the same path would have made
  // it.
  EXPECT_EQ(Keys(store, "a"), std::vector<std::string>{"b"});
  EXPECT_FALSE(use_cfs_server());
  // Until a reset, repeated calls answer the same store object.
  EXPECT_EQ(IOB_CfsWrap(), &store);
}

// A binary store file whose object is neither a tree nor a dictionary is read again as typed
// text; when that fails too, the file is empty or invalid (and the store empty).
TEST_F(Store, ABinaryObjectOfTheWrongKindIsReadAgainAsText) {
  // A list is a valid object that unpacks without error but cannot serve as a store, so it is the
  // kind of object that fails here and not the reading.
  QX_TList list;
  list.Append(QX_TAny(QX_TInt32(1)));
  {
    QX_TFile out(QX_TString(dir.File("list.bin").c_str()), QX_TFile::kWrite);
    QX_TDataStream data(&out);
    data.PackObject(list);
    data.Flush();
    out.Close();
  }
  setenv("IOB_USE_CFS", dir.File("list.bin").c_str(), 1);
  g_logs.clear();
  IOB_ICfs& store = Fresh();
  EXPECT_TRUE(Keys(store, "/").empty());
  // Both attempts fail, as binary and as text, but the user gets a single message.
  ASSERT_EQ(g_logs.size(), 1u);
  EXPECT_NE(g_logs[0].find("init_cfs_wrap() - Empty or invalid CFS file"), std::string::npos) << g_logs[0];
}

namespace {
std::vector<std::string> g_traces;
void KeepTrace(const char* line) { g_traces.emplace_back(line); }
// Answering 1 for whatever is asked lets the trace lines through to KeepTrace.
int AllTraces(uint32_t, uint32_t) { return 1; }
}  // namespace

// Every store operation traces its name, the store's address and the path first.
TEST_F(Store, OperationsTraceTheirNameAndPath) {
  unsetenv("IOB_USE_CFS");
  unsetenv("QX_SERVER");
  IOB_ICfs& store = Fresh();
  const LWQ_TCallbacks old = LWQ_GetCallbacks();
  // Starting from a copy of the current callbacks changes the two trace entries and leaves the
  // others working.
  LWQ_TCallbacks traced = old;
  traced.trace_filter = &AllTraces;
  traced.trace = &KeepTrace;
  g_traces.clear();
  LWQ_SetCallbacks(&traced);
  (void)store.Get(QX_TString("/A/B"));
  (void)store.Expand(QX_TString("/A/C"));
  (void)store[QX_TString("/A/D")];
  store.BranchAt(QX_TString("/E"));
  store.Delete(QX_TString("/E"));
  // The old callbacks return before the checks, so nothing after this point adds to the captured
  // lines.
  LWQ_SetCallbacks(&old);
  char address[32];
  // The trace prints the address of the concrete object. The interface part may lie at another
  // address inside it, hence the cast before formatting.
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(dynamic_cast<IOB_TCfsWrap*>(&store)));
  const std::string self(address);
  const std::vector<std::string> wanted = {
      "IOB_TCfsWrap::Get(this=" + self + ",path=/A/B)\n",         "IOB_TCfsWrap::Expand(this=" + self + ",path=/A/C)\n",
      "IOB_TCfsWrap::operator [](this=" + self + ",path=/A/D)\n", "IOB_TCfsWrap::BranchAt(this=" + self + ",path=/E)\n",
      "IOB_TCfsWrap::Delete(this=" + self + ",path=/E)\n",
  };
  for (const std::string& line : wanted) {
    bool found = false;
    // A search for a substring tolerates text around the wanted line, and unrelated traces in
    // between do no harm.
    for (const std::string& t : g_traces) found = found || t.find(line) != std::string::npos;
    EXPECT_TRUE(found) << line;
  }
}

TEST_F(Store, PathFormsNameOneEntry) {
  IOB_ICfs& store = Fresh();
  // Leading, trailing and doubled slashes carry no meaning, so the four spellings below reach this
  // one entry.
  store.SetAt(QX_TString("/key/"), QX_TAny(QX_TInt32(5)));
  for (const char* path : {"key", "/key", "key/", "//key//"})
    EXPECT_EQ(store.Get(QX_TString(path)).GetInt32(), 5) << path;
  store.SetAt(QX_TString("a//b/c"), QX_TAny(QX_TString("deep")));
  EXPECT_EQ(std::string(IOB_ObjectText(store.Get(QX_TString("/a/b/c"))).ToUTF8()), "deep");
  EXPECT_EQ(Keys(store, "/").size(), 2u);
  EXPECT_EQ(Keys(store, "a"), std::vector<std::string>{"b"});
  // The root path answers the tree itself and not an entry in it.
  const QX_TAny whole = store.Get(QX_TString("/"));
  EXPECT_NE(whole.DynamicCast("QX_TTree"), nullptr);
  // A value in the middle of a path is no branch.
  EXPECT_THROW(store.Get(QX_TString("key/x")), QX_EEntryIsNotASubtree);
  // KeysAt forgives a missing last name but not a missing branch on the way, and it does not
  // create one as Get would.
  EXPECT_THROW(store.KeysAt(QX_TString("missing/x")), QX_ENoMatchingTreeKey);
  EXPECT_TRUE(Keys(store, "a/none").empty());
  // Here the last name exists but holds a number, which is an error and not an empty branch. The
  // delete would free the list if the call did return one.
  EXPECT_THROW(delete store.KeysAt(QX_TString("key")), QX_EIllegalCast);
  // A path of separators only names the whole tree for KeysAt as it does for Get.
  for (const char* path : {"//", "///"}) EXPECT_EQ(Keys(store, path).size(), 2u) << path;
}

TEST_F(Store, BranchesAndDeletion) {
  IOB_ICfs& store = Fresh();
  store.SetAt(QX_TString("x"), QX_TAny(QX_TInt32(1)));
  // BranchAt on an existing value replaces it: the 1 is gone and x is an empty branch.
  store.BranchAt(QX_TString("x"));
  EXPECT_TRUE(Keys(store, "x").empty());
  // Deleting also walks the path in the creating way: r does not exist, yet p and q do afterwards.
  store.Delete(QX_TString("p/q/r"));
  EXPECT_EQ(Keys(store, "p"), std::vector<std::string>{"q"});
  store.SetAt(QX_TString("p/q/r"), QX_TAny(QX_TInt32(2)));
  store.Delete(QX_TString("p/q/r"));
  EXPECT_TRUE(Keys(store, "p/q").empty());
}

TEST_F(Store, ResourceFolders) {
  IOB_ICfs& store = Fresh();
  try {
    store.ResourceRootDirectory(QX_TString(), QX_TString());
    FAIL();
  } catch (const IOB_ECfsWrap& e) {
    EXPECT_EQ(std::string(e.GetMessage().ToUTF8()), "Illegal resource name");
  }
  // Nothing is stored under this name yet, so there is no set name to read and the cast to a
  // string fails.
  EXPECT_THROW(store.ResourceRootDirectory(QX_TString("qx_data_cms"), QX_TString()), QX_EIllegalCast);
  // The lookup takes two steps. The program's branch maps the resource name to a set, here
  // "cmsset", and then Resources/cmsset/RootDirectory holds the URL. An empty second argument
  // means the default program branch, the one written here.
  store.SetAt(QX_TString("Resources/QX_PROG_VELMORALIVE_V010/Resources/qx_data_cms"), QX_TAny(QX_TString("cmsset")));
  const QX_TURL root("file:///opt/quor/cms");
  store.SetAt(QX_TString("Resources/cmsset/RootDirectory"), QX_TAny(static_cast<const QX_IPackable&>(root)));
  EXPECT_TRUE(store.ResourceRootDirectory(QX_TString("qx_data_cms"), QX_TString()) == root);
  // The names the image modules read it by.
  EXPECT_TRUE(store.ResourceURL(QX_TString("qx_data_cms"), QX_TString()) == root);
  QX_TURL into("file:///elsewhere");
  // This form fills the caller's URL and returns that same object, not a copy.
  EXPECT_TRUE(&store.GetResourceURL(into, QX_TString("qx_data_cms"), QX_TString()) == &into);
  EXPECT_TRUE(into == root);
  EXPECT_THROW(store.GetResourceURL(into, QX_TString(), QX_TString()), IOB_ECfsWrap);
  // A set whose own branch is a plain value: the host's folder of that name.
  store.SetAt(QX_TString("Resources/P2/Resources/qx_data_fonts"), QX_TAny(QX_TString("fontset")));
  store.SetAt(QX_TString("Resources/fontset"), QX_TAny(QX_TInt32(3)));
  const QX_TURL fallback = store.ResourceRootDirectory(QX_TString("qx_data_fonts"), QX_TString("P2"));
  EXPECT_EQ(std::string(fallback.GetText().ToUTF8()),
            std::string(QX_TURL(QX_TString("file://") + QX_HostName(false).ToLower() + "/fontset").GetText().ToUTF8()));
}

TEST_F(Store, MadeFromABinaryOrTextStoreFile) {
  QX_TTree tree;
  tree.LookupCreate(QX_TString("Resources/Modules/FTD/Magic")) = QX_TAny(QX_TString("magic"));
  {
    QX_TFile out(QX_TString(dir.File("store.bin").c_str()), QX_TFile::kWrite);
    QX_TDataStream data(&out);
    data.PackObject(tree);
    // The data stream is flushed before the file is closed, so that the complete object is on disk
    // when the store reads it.
    data.Flush();
    out.Close();
  }
  setenv("IOB_USE_CFS", dir.File("store.bin").c_str(), 1);
  EXPECT_EQ(std::string(IOB_ObjectText(Fresh().Get(QX_TString("Resources/Modules/FTD/Magic"))).ToUTF8()), "magic");

  QX_TDict table;
  table.Set("FTD", QX_TAny(static_cast<const QX_IPackable&>(QX_TDict())));
  iobtest::WriteFile(dir.File("store.txt"), iobtest::TextOf(table));
  setenv("IOB_USE_CFS", dir.File("store.txt").c_str(), 1);
  IOB_ICfs& fromDict = Fresh();
  // A dictionary does not become the root as a tree does. Its FTD key is not at the top, where
  // Resources stands alone, and the store also has a DynamicLoading dictionary that the file did
  // not mention.
  EXPECT_EQ(Keys(fromDict, "/"), std::vector<std::string>{"Resources"});
  EXPECT_NE(fromDict.Get(QX_TString("/Resources/Modules/IOB/DynamicLoading")).DynamicCast("QX_TDict"), nullptr);
}

TEST_F(Store, DamagedStoreFilesGiveAnEmptyStore) {
  // Failures of different kinds must end the same way, with an empty store and one logged line.
  // "list" is well-formed text of the wrong class, and "text" is a tree that breaks off before it
  // is closed.
  const struct {
    const char* name;
    std::string bytes;
  } files[] = {
      {"empty", ""}, {"junk", "\x0d\x00\x00\x00\x05QX_TT"}, {"list", "QX_TList { 1 }"}, {"text", "QX_TTree { [ "}};
  for (const auto& f : files) {
    iobtest::WriteFile(dir.File(f.name), f.bytes);
    setenv("IOB_USE_CFS", dir.File(f.name).c_str(), 1);
    g_logs.clear();
    IOB_ICfs& store = Fresh();
    EXPECT_TRUE(Keys(store, "/").empty()) << f.name;
    ASSERT_EQ(g_logs.size(), 1u) << f.name;
    EXPECT_NE(g_logs[0].find("CFS file"), std::string::npos) << g_logs[0];
  }
  setenv("IOB_USE_CFS", dir.File("none").c_str(), 1);
  EXPECT_TRUE(Keys(Fresh(), "/").empty());
}

TEST_F(Store, ServerChoices) {
  // A star selects the configuration server in place of a file. use_cfs_server() reports the
  // choice, not the success: it stays true although the store turns out empty.
  setenv("IOB_USE_CFS", "*", 1);
  EXPECT_TRUE(Keys(Fresh(), "/").empty());  // the server refuses to start: empty store
  EXPECT_TRUE(use_cfs_server());
  setenv("IOB_TEST_CFS_ACCEPT", "1", 1);
  EXPECT_TRUE(Keys(Fresh(), "/").empty());  // the server answers no store: empty store
  // The leading star decides, whatever text follows it.
  setenv("IOB_USE_CFS", "*not-a-file", 1);
  EXPECT_TRUE(Keys(Fresh(), "/").empty());
  EXPECT_TRUE(use_cfs_server());
  setenv("IOB_USE_CFS", "", 1);
  EXPECT_TRUE(Keys(Fresh(), "/").empty());
  EXPECT_FALSE(use_cfs_server());
  unsetenv("IOB_USE_CFS");
  // With IOB_USE_CFS unset, QX_SERVER is enough to choose the server.
  setenv("QX_SERVER", "cfs-host", 1);
  IOB_ResetCfsForTesting();
  EXPECT_TRUE(use_cfs_server());
  EXPECT_TRUE(IOB_UsesConfigurationServer());
}

TEST_F(Store, ConcurrentReadersAndWriters) {
  IOB_ICfs& store = Fresh();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&store, t] {
      for (int i = 0; i < 200; ++i) {
        // Each thread writes to its own branch and reads its neighbour's: thread 3 reads t0. The
        // neighbour may not have written yet, in which case the read creates the entry, so reads
        // change the tree too. With i % 7 the same seven entries are overwritten again and again.
        store.SetAt(QX_TString::Format("t%d/v%d", t, i % 7), QX_TAny(QX_TInt32(i)));
        store.Get(QX_TString::Format("t%d/v%d", (t + 1) % 4, i % 7));
        // Listing the root while other threads are adding branches to it tests that the list is
        // built under the same protection as the writes.
        delete store.KeysAt(QX_TString("/"));
      }
    });
  for (auto& t : threads) t.join();
  // However the threads interleave, the root ends up with t0 to t3 and nothing else.
  EXPECT_EQ(Keys(store, "/").size(), 4u);
}

TEST_F(Store, InternationalInkNamesComeFromTheStore) {
  IOB_ICfs& store = Fresh();
  QX_TDict swedish;
  swedish.Set("PROCESS", QX_TAny(QX_TInt32(1)));
  swedish.Set("GUL", QX_TAny(QX_TInt32(3)));
  QX_TDict english;  // replaces the built-in English words
  english.Set("PROCESS", QX_TAny(QX_TInt32(1)));
  english.Set("KEY", QX_TAny(QX_TInt32(4)));
  QX_TDict languages;
  languages.Set("SVENSKA", QX_TAny(static_cast<const QX_IPackable&>(swedish)));
  languages.Set("ENGLISH", QX_TAny(static_cast<const QX_IPackable&>(english)));
  // A language whose entry is not a dictionary must not spoil the others, which the lookups below
  // still find.
  languages.Set("BROKEN", QX_TAny(QX_TInt32(7)));
  store.SetAt(QX_TString("/Resources/Modules/IOB/InternationalInkNames"),
              QX_TAny(static_cast<const QX_IPackable&>(languages)));
  // Ink names are remembered once they are loaded, so they have to be dropped after the store
  // changes, or the new words would not be seen.
  IOB_ResetInkNamesForTesting();
  // Case does not matter, and the answer is the number of the colour word: GUL is 3 in the table
  // above.
  EXPECT_EQ(IOB_InkColorFromInkName(QX_TString("Process Gul")), 3);
  EXPECT_EQ(IOB_InkColorFromInkName(QX_TString("process key")), 4);
  EXPECT_EQ(IOB_InkColorFromInkName(QX_TString("PROCESS GEEL")), 3);  // the other built-in languages stay
  // Both resets are needed: the first drops the stored languages, the second the words already
  // taken from them. Without the Swedish table the name is unknown and gives 0.
  IOB_ResetCfsForTesting();
  IOB_ResetInkNamesForTesting();
  EXPECT_EQ(IOB_InkColorFromInkName(QX_TString("Process Gul")), 0);
}
