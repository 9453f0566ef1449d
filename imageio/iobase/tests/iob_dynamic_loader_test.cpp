// The dynamic loader: providers and creators, keys, and modules loaded through the store's table.
#include "iob_test_helpers.h"

#include <iobase/iob_cfswrap.h>
#include <iobase/iob_dynamic_loader.h>
#include <iobase/iob_utils.h>

#include <reuse/lwq_messages.h>

#include <string>
#include <vector>

// The entry the test module calls to register its creator.
extern "C" __attribute__((visibility("default"))) void iob_test_register_creator(const char* provider,
                                                                                  const char* creator, void* f) {
  // C linkage and default visibility let a module loaded at run time find this function by its
  // plain name. The registration lands in the same process-wide loader that the tests query
  // through L().
  IOB_DynamicLoaderInstance->RegisterCreator(QX_TString(provider), QX_TString(creator), f);
}

namespace {

// Kept at namespace scope because the message sink is a plain function pointer with no context
// argument. Each line is copied into a std::string.
std::vector<std::string> g_logs;
void KeepLog(const char* line) { g_logs.emplace_back(line); }
// One and Two serve as two distinguishable addresses; the tests compare the pointers and do not
// call them.
int One() { return 1; }
int Two() { return 2; }

struct Loader : iobtest::Started {
  // The base setup runs first. The log buffer is emptied before the sink is installed, so the
  // exact counts of log lines in the tests start from zero.
  void SetUp() override {
    iobtest::Started::SetUp();
    g_logs.clear();
    m_old = LWQ_SetMessageSinks({nullptr, &KeepLog, nullptr});
    IOB_ResetCfsForTesting();
  }
  // The earlier sinks are put back, and the store is reset so that a table written by one test is
  // not found by the next. Registered providers are not undone here, which is why the tests use
  // provider names of their own.
  void TearDown() override {
    LWQ_SetMessageSinks(m_old);
    IOB_ResetCfsForTesting();
  }
  IOB_TDynamicLoader& L() { return *IOB_DynamicLoaderInstance; }
  LWQ_TMessageSinks m_old{};
};

std::string Message(const QX_EException& e) { return IOB_ExceptionToText(e, false, 0).ToUTF8(); }

}  // namespace

TEST_F(Loader, OneLoaderPerProcess) {
  ASSERT_NE(IOB_DynamicLoaderInstance, nullptr);
  EXPECT_THROW(IOB_TDynamicLoader(), IOB_EDynamicLoaderDoubleInstance);
  EXPECT_THROW(QX_TClassInfo::Find("IOB_TDynamicLoader")->CreateInstance(), IOB_EDynamicLoaderDoubleInstance);
}

TEST_F(Loader, ProvidersAndCreators) {
  // Registering a creator for a provider not seen before also registers the provider, so the
  // explicit RegisterProvider that follows is refused as a duplicate.
  L().RegisterCreator(QX_TString("P1"), QX_TString("one"), reinterpret_cast<void*>(&One));
  try {
    L().RegisterProvider(QX_TString("P1"));
    FAIL();
  } catch (const IOB_EDynamicLoaderDoubleProvider& e) {
    EXPECT_EQ(Message(e), "Provider P1 already registered");
  }
  // A duplicate creator does not throw, unlike a duplicate provider: one line is logged and the
  // first pointer stays, so the lookup below still yields One.
  L().RegisterCreator(QX_TString("P1"), QX_TString("one"), reinterpret_cast<void*>(&Two));
  ASSERT_EQ(g_logs.size(), 1u);
  EXPECT_EQ(g_logs[0], "LOG: IOBASE: Double creator (one)\n");
  EXPECT_EQ(L().Creator(QX_TString("P1"), QX_TString("one")), reinterpret_cast<void*>(&One));
  try {
    L().Creator(QX_TString("P1"), QX_TString("two"));
    FAIL();
  } catch (const IOB_EDynamicLoaderNoSuchCreator& e) {
    EXPECT_EQ(Message(e), "Cannot find creator two for provider P1");
  }
  EXPECT_THROW(L().Creator(QX_TString("P0"), QX_TString("x")), IOB_EDynamicLoaderNoSuchProvider);
  EXPECT_THROW(L().Creators(QX_TString("P0")), IOB_EDynamicLoaderNoSuchProvider);
  EXPECT_EQ(L().Creators(QX_TString("P1")).GetCount(), 1u);
  // A slash in a name becomes a backslash in its key.
  L().RegisterCreator(QX_TString("A/B"), QX_TString("c/d"), reinterpret_cast<void*>(&Two));
  EXPECT_EQ(L().Creator(QX_TString("A/B"), QX_TString("c/d")), reinterpret_cast<void*>(&Two));
  // Creator converts the names it is given, but the dictionary from Creators holds the converted
  // keys, so a direct HasKey needs the backslash form.
  EXPECT_TRUE(L().Creators(QX_TString("A\\B")).HasKey("c\\d"));
  // LoadPluginByName does not find "A/B" although Creator just did; it needs the provider's name
  // in its backslash form.
  EXPECT_THROW(L().LoadPluginByName(QX_TString("A/B"), QX_TString("c/d")), IOB_EDynamicLoaderNoSuchProvider);
}

TEST_F(Loader, ModuleNames) {
  // Folder and last extension are dropped and the rest is put in upper case: "x/y.z.so" becomes
  // "y.z.so", then "y.z", then "Y.Z". A separator or dot at the very start does not count, so
  // "/abs" and ".hidden" keep theirs.
  const struct {
    const char* shareable;
    const char* module;
  } cases[] = {{"acqfilters", "ACQFILTERS"}, {"x/y.z.so", "Y.Z"}, {"x\\y.z.dll", "Y.Z"}, {"/abs", "/ABS"},
               {".hidden", ".HIDDEN"},        {"dir/file.so", "FILE"}};
  for (const auto& c : cases)
    EXPECT_EQ(std::string(IOB_TDynamicLoader::ModuleNameOf(QX_TString(c.shareable)).ToUTF8()), c.module) << c.shareable;
}

TEST_F(Loader, TableOfTheStore) {
  // The provider has to be registered, or the call would end in IOB_EDynamicLoaderNoSuchProvider
  // before the store is consulted.
  L().RegisterProvider(QX_TString("P2"));
  try {
    L().LoadPluginByName(QX_TString("P2"), QX_TString("x"));
    FAIL();
  } catch (const IOB_EDynamicLoaderNoSuchPlugin& e) {
    EXPECT_EQ(Message(e), "Cannot find provider P2 in CFS - plugins dictionary in CFS does not exist");
  }
  // The table maps a provider to a dictionary, which maps a creator to a module name. Here "x"
  // holds a number instead of a name, P3 a number instead of a dictionary, and P4 is left out.
  QX_TDict creators;
  creators.Set("x", QX_TAny(QX_TInt32(3)));
  QX_TDict table;
  table.Set("P2", QX_TAny(static_cast<const QX_IPackable&>(creators)));
  table.Set("P3", QX_TAny(QX_TInt32(1)));
  IOB_CfsWrap()->SetAt(QX_TString("/Resources/Modules/IOB/DynamicLoading"), QX_TAny(static_cast<const QX_IPackable&>(table)));
  const struct {
    const char* provider;
    const char* creator;
    const char* text;
  } cases[] = {{"P2", "x", "Cannot find provider P2 in plugin x - entry is not QX_TString"},
               {"P2", "y", "Cannot find provider P2 in plugin y - entry does not exist"},
               {"P3", "x", "Cannot find provider P3 in CFS - matching entry is not dictionary"},
               {"P4", "x", "Cannot find provider P4 in CFS - matching entry not found"}};
  L().RegisterProvider(QX_TString("P3"));
  L().RegisterProvider(QX_TString("P4"));
  for (const auto& c : cases) {
    try {
      L().LoadPluginByName(QX_TString(c.provider), QX_TString(c.creator));
      ADD_FAILURE() << c.text;
    } catch (const IOB_EDynamicLoaderNoSuchPlugin& e) {
      EXPECT_EQ(Message(e), c.text);
    }
  }
  // Without a provider name the whole table comes back, here P2 and P3. An unknown name gives an
  // empty dictionary, not an exception.
  EXPECT_EQ(L().PluginTable(QX_TString()).GetCount(), 2u);
  EXPECT_EQ(L().PluginTable(QX_TString("P2")).GetCount(), 1u);
  EXPECT_EQ(L().PluginTable(QX_TString("none")).GetCount(), 0u);
}

TEST_F(Loader, LoadsTheModuleTheStoreNames) {
  QX_TDict creators;
  creators.Set("Answer", QX_TAny(QX_TString(IOB_TEST_PLUGIN)));
  QX_TDict table;
  table.Set("TEST\\Provider", QX_TAny(static_cast<const QX_IPackable&>(creators)));
  IOB_CfsWrap()->SetAt(QX_TString("/Resources/Modules/IOB/DynamicLoading"), QX_TAny(static_cast<const QX_IPackable&>(table)));
  L().RegisterProvider(QX_TString("TEST\\Provider"));
  // Creator does not load anything itself: with the table in place and the provider registered,
  // the creator is still unknown until LoadPluginByName has run.
  EXPECT_THROW(L().Creator(QX_TString("TEST\\Provider"), QX_TString("Answer")), IOB_EDynamicLoaderNoSuchCreator);
  L().LoadPluginByName(QX_TString("TEST\\Provider"), QX_TString("Answer"));
  auto answer = reinterpret_cast<int (*)()>(L().Creator(QX_TString("TEST/Provider"), QX_TString("Answer")));
  ASSERT_NE(answer, nullptr);
  // The result 42 shows that the pointer leads into the loaded module and not to One or Two.
  EXPECT_EQ(answer(), 42);
  // Loading the same module again is refused with a log line, as is a module that is not there.
  L().LoadPlugin(QX_TString(IOB_TEST_PLUGIN));
  // Neither call throws. The count of exactly two lines also shows that the first, successful load
  // logged nothing.
  L().LoadPlugin(QX_TString("no_such_module"));
  ASSERT_EQ(g_logs.size(), 2u);
  EXPECT_EQ(g_logs[0], std::string("LOG: IOBASE: Cannot initialize plugin(") + IOB_TEST_PLUGIN + ")\n");
  EXPECT_EQ(g_logs[1], "LOG: IOBASE: Cannot initialize plugin(no_such_module)\n");
}
