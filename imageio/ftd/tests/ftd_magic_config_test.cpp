// Magic tables from the configuration store (typed text and hexadecimal binary packing),
// stored selections and the extension list, the default selection, table names that no module
// provides, parameters of selection names, the plug-in that recognises nothing, and the cache
// strategy read from the store.
#include <ftd/ftd_cache.h>
#include <ftd/ftd_core.h>
#include <ftd/ftd_magic.h>
#include <ftd/ftd_module.h>

#include "ftd_test_tables.h"

#include <iobase/iob_cfswrap.h>
#include <iobase/iob_dynamic_loader.h>
#include <iobase/iob_module.h>
#include <reuse/lwq_messages.h>

#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tdatastream.h>
#include <QXTypes/qx_thumanreadablestream.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

namespace {

const char* const kStoredPaths[] = {"/Resources/Modules/FTD/Magic", "/Resources/Modules/FTD/Selections",
                                    "/Resources/Modules/FTD/ExtensionList", "/Resources/Modules/FTD/Strategy"};

const char* const kParamRow[] = {"[0]=80", "[1]=65", "ftd_plugin=PARAM_TFTD", "FileFormat=PARAM", nullptr};
const char* const kOtherRow[] = {"[0]=80", "ftd_plugin=OTHER_TFTD", nullptr};
const char* const* const kParam[] = {kParamRow, kOtherRow, nullptr};
FTD_TMagicTable ParamTable() { return kParam; }

class MagicConfig : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_FTD__());
    static bool registered = false;
    if (!registered) {
      ftdtest::RegisterImageTables();
      FTD_TMagic::RegisterMagic(QX_TString("PARAM"), &ParamTable);
      registered = true;
    }
    Clean();
  }
  void TearDown() override { Clean(); }
  static void Clean() {
    for (const char* path : kStoredPaths) IOB_CfsWrap()->Delete(QX_TString(path));
    FTD_TMagic::ResetForTesting();
  }
  static void Store(const char* path, const QX_TAny& value) { IOB_CfsWrap()->SetAt(QX_TString(path), value); }

  // A head, a ticket at FileAssigned with the queue holding the magic plug-in's pair.
  static QX_TInt32 Look(FTD_TMagic& magic, const std::string& bytes, IOB_TImageTicket& ticket,
                        QX_TInt32 level = IOB_TImageTicket::kFileType) {
    IOB_TMemoryBuffer head(bytes.data(), static_cast<QX_TUInt32>(bytes.size()), 0);
    ticket.FillLevel = IOB_TImageTicket::kFileAssigned;
    QX_TList queue;
    queue.Append(QX_TAny(QX_TString("FTD_TMagic")));
    queue.Append(QX_TAny(QX_TString()));
    if (!ticket.ExtendedInfoDict) ticket.ExtendedInfoDict = std::make_unique<QX_TDict>();
    ticket.ExtendedInfo().Set("ftd_plugins", QX_TAny(static_cast<const QX_IPackable&>(queue)));
    return magic.ImageInfo(head, ticket, level, 0);
  }
  static QX_TList& Queue(IOB_TImageTicket& ticket) {
    return *static_cast<QX_TList*>(ticket.ExtendedInfo()["ftd_plugins"].CastTo("QX_TList", __FILE__, __LINE__));
  }
};

// A stored dictionary with one table: "TIFF" whose entry says the format is "STOREDTIFF".
QX_TDict StoredTables() {
  auto entry = std::make_unique<FTD_TTrue>();
  FTD_TMatch* tail = entry.get();
  for (const char* term : {"[0]=73", "[1]=73", "[2]=42", "FileFormat=STOREDTIFF", "FillLevel=FileType"})
    tail = tail->SetNext(FTD_TMagic::ParseMagicEntry(term));
  QX_TList list;
  list.Append(QX_TAny(static_cast<const QX_IPackable&>(*entry)));
  QX_TDict dict;
  dict.Set("TIFF", QX_TAny(static_cast<const QX_IPackable&>(list)));
  return dict;
}

std::string Hex(const QX_TMemoryStream& memory) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  const auto* bytes = memory.GetData();
  for (QX_TUInt32 i = 0; i < memory.GetSize(); ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

const std::string kTiffHead("II*\0\x08\0\0\0", 8);

}  // namespace

TEST_F(MagicConfig, StoredTablesReplaceTheModulesTablesInTextAndHexadecimalForm) {
  // Typed text.
  QX_TMemoryStream text;
  {
    QX_THumanReadableStream writer(&text);
    writer.WriteObject(StoredTables());
  }
  Store(kStoredPaths[0],
        QX_TAny(QX_TString(std::string(reinterpret_cast<const char*>(text.GetData()), text.GetSize()).c_str())));
  {
    FTD_TMagic magic(std::vector<QX_TString>{QX_TString("TIFF")});
    FTD_TMagic::LoadConfiguration();
    EXPECT_EQ(FTD_TMagic::EntryCount(QX_TString("TIFF")), 1u);
    IOB_TImageTicket ticket;
    EXPECT_EQ(Look(magic, kTiffHead, ticket), FTD_FOUND);
    EXPECT_EQ(ticket.FileFormat, QX_TString("STOREDTIFF"));
  }
  // The hexadecimal form of the binary packing, upper or lower case.
  Clean();
  QX_TMemoryStream packed;
  {
    QX_TDataStream writer(&packed);
    writer.PackObject(StoredTables());
  }
  Store(kStoredPaths[0], QX_TAny(QX_TString(Hex(packed).c_str())));
  {
    FTD_TMagic::LoadConfiguration();
    FTD_TMagic magic(std::vector<QX_TString>{QX_TString("TIFF")});
    IOB_TImageTicket ticket;
    EXPECT_EQ(Look(magic, kTiffHead, ticket), FTD_FOUND);
    EXPECT_EQ(ticket.FileFormat, QX_TString("STOREDTIFF"));
  }
  // An odd number of digits, a stray character, a value that is no text: the store is ignored
  // and the module's own table is used.
  for (const QX_TAny& broken : {QX_TAny(QX_TString(Hex(packed).substr(1).c_str())), QX_TAny(QX_TString("0g")),
                                QX_TAny(static_cast<QX_TUInt32>(7))}) {
    Clean();
    Store(kStoredPaths[0], broken);
    FTD_TMagic::LoadConfiguration();
    EXPECT_EQ(FTD_TMagic::MagicEntries().GetCount(), 0u);
    FTD_TMagic magic(std::vector<QX_TString>{QX_TString("TIFF")});
    IOB_TImageTicket ticket;
    EXPECT_EQ(Look(magic, kTiffHead, ticket), FTD_FOUND_LIST_CHANGED);
    EXPECT_EQ(ticket.FileFormat, QX_TString("TIFF"));
  }
}

// A dictionary stored in the typed-text form as a person writes it: each term under its class
// name with its values, the link "NULL" or "* " and the next term. The first entry is a
// negation without operand, which never matches; the second uses every kind of term.
TEST_F(MagicConfig, AHandWrittenTypedTextDictionaryIsRead) {
  const char* const text = R"(QX_TDict {
  [ "TIFF" ] = QX_TList {
    FTD_TTrue { * FTD_TNot { NULL * FTD_TSet { "FileFormat" "NEVER" NULL } } }
    FTD_TTrue {
      * FTD_TEqual { 0 255 73
      * FTD_TEqual { 1U 255UB 73UB
      * FTD_TMore { 2 255 41
      * FTD_TLess { 3 255 1
      * FTD_TNot {
          FTD_TEqual { 4 255 0 NULL }
          * FTD_TSearch { 0 6 0 0 FALSE "marker"
            * FTD_TSet { "FileFormat" "HANDTIFF"
              * FTD_TSet { "FillLevel" "FileType" NULL } } } } } } } } }
  }
})";
  Store(kStoredPaths[0], QX_TAny(QX_TString(text)));
  FTD_TMagic::LoadConfiguration();
  EXPECT_EQ(FTD_TMagic::EntryCount(QX_TString("TIFF")), 2u);
  FTD_TMagic magic(std::vector<QX_TString>{QX_TString("TIFF")});
  IOB_TImageTicket ticket;
  EXPECT_EQ(Look(magic, kTiffHead + " with a marker.", ticket), FTD_FOUND);
  EXPECT_EQ(ticket.FileFormat, QX_TString("HANDTIFF"));
  // Without the searched text only the negation without operand is left: nothing matches.
  IOB_TImageTicket plain;
  EXPECT_EQ(Look(magic, kTiffHead + " and nothing else", plain), FTD_NOT_FOUND);
  EXPECT_TRUE(plain.FileFormat.IsEmpty());
  // A link that is neither "NULL" nor "*": the stored dictionary is refused as a whole.
  Clean();
  Store(kStoredPaths[0], QX_TAny(QX_TString(R"(QX_TDict { [ "TIFF" ] = QX_TList { FTD_TTrue { next } } })")));
  FTD_TMagic::LoadConfiguration();
  EXPECT_EQ(FTD_TMagic::MagicEntries().GetCount(), 0u);
}

TEST_F(MagicConfig, SelectionsAndTheExtensionListComeFromTheStore) {
  QX_TDict selections;
  QX_TList images;
  images.Append(QX_TAny(QX_TString("PNG")));
  images.Append(QX_TAny(QX_TString("PARAM(x)")));
  selections.Set("IMAGES", QX_TAny(static_cast<const QX_IPackable&>(images)));
  QX_TList all;
  all.Append(QX_TAny(QX_TString("JFIF")));
  selections.Set("ALL SELECTION", QX_TAny(static_cast<const QX_IPackable&>(all)));
  Store(kStoredPaths[1], QX_TAny(static_cast<const QX_IPackable&>(selections)));
  Store(kStoredPaths[2], QX_TAny(QX_TString("TIFF:tif,tiff;JPEG:jpg")));

  FTD_TMagic stored(QX_TString("IMAGES"));
  ASSERT_EQ(stored.Selection().size(), 2u);
  EXPECT_EQ(stored.Selection()[1], QX_TString("PARAM(x)"));
  EXPECT_EQ(FTD_TMagic::ExtensionList(), QX_TString("TIFF:tif,tiff;JPEG:jpg"));
  EXPECT_THROW(FTD_TMagic(QX_TString("NO SUCH SELECTION")), FTD_EMagicFileNotGiven);

  // The stored default keeps its own names and order at the end; registered tables it lacks
  // are put in front of it, and "ALL SELECTION" asked by name is the empty selection.
  FTD_TMagic byDefault;
  const std::vector<QX_TString>& names = byDefault.Selection();
  ASSERT_GE(names.size(), 7u);
  EXPECT_EQ(names.back(), QX_TString("JFIF"));
  for (const char* table : {"TIFF", "PNG", "PDF", "EPS", "PSD", "PARAM"})
    EXPECT_NE(std::find(names.begin(), names.end(), QX_TString(table)), names.end()) << table;
  EXPECT_EQ(FTD_TMagic(QX_TString("ALL SELECTION")).Selection(), names);

  // The parameter of "PARAM(x)" goes with the plug-in the entry names; both matching entries
  // queue their plug-ins, in table order.
  IOB_TImageTicket ticket;
  EXPECT_EQ(Look(stored, "PA and more", ticket, IOB_TImageTicket::kBasicInfo), FTD_NOT_FOUND_LIST_CHANGED);
  QX_TList& queue = Queue(ticket);
  ASSERT_EQ(queue.GetCount(), 4u);
  EXPECT_EQ(queue.GetAt(0), QX_TAny(QX_TString("PARAM_TFTD")));
  EXPECT_EQ(queue.GetAt(1), QX_TAny(QX_TString("x")));
  EXPECT_EQ(queue.GetAt(2), QX_TAny(QX_TString("OTHER_TFTD")));
  // Nothing matching: the plug-in's own pair is gone and the answer is "not found".
  IOB_TImageTicket none;
  EXPECT_EQ(Look(stored, "nothing", none), FTD_NOT_FOUND);
  EXPECT_TRUE(Queue(none).IsEmpty());
}

TEST_F(MagicConfig, TableNamesNoModuleProvidesAndTicketsWithoutAQueue) {
  // Neither stored, registered nor configured for loading: the detection fails with a magic
  // error instead of passing the name by.
  FTD_TMagic unknown(std::vector<QX_TString>{QX_TString("PNG"), QX_TString("NO_SUCH_TABLE")});
  IOB_TImageTicket ticket;
  EXPECT_THROW(Look(unknown, "no PNG head", ticket), FTD_EMagicInvalidMagicEntry);
  // A table found before the unknown name still answers.
  IOB_TImageTicket png;
  EXPECT_EQ(Look(unknown, "\x89PNG\r\n", png), FTD_FOUND);
  // A module configured for the name that registers no table: the name is skipped.
  QX_TDict loading, tables;
  tables.Set("NOT_REGISTERED", QX_TAny(QX_TString("/nonexistent/libnothing.so")));
  loading.Set("FTD_TMatch", QX_TAny(static_cast<const QX_IPackable&>(tables)));
  Store("/Resources/Modules/IOB/DynamicLoading", QX_TAny(static_cast<const QX_IPackable&>(loading)));
  FTD_TMagic configured(std::vector<QX_TString>{QX_TString("NOT_REGISTERED")});
  IOB_TImageTicket skipped;
  EXPECT_EQ(Look(configured, "anything", skipped), FTD_NOT_FOUND);
  IOB_CfsWrap()->Delete(QX_TString("/Resources/Modules/IOB/DynamicLoading"));
  // The ticket must carry the plug-in queue.
  IOB_TImageTicket bare;
  IOB_TMemoryBuffer head(kTiffHead.data(), static_cast<QX_TUInt32>(kTiffHead.size()), 0);
  FTD_TMagic tiff(std::vector<QX_TString>{QX_TString("TIFF")});
  EXPECT_THROW(tiff.ImageInfo(head, bare, IOB_TImageTicket::kFileType, 0), QX_EIllegalCast);
  // A queue without the whole pair the plug-in was called under: the list's error passes out.
  for (int held = 0; held < 2; ++held) {
    QX_TList partial;
    for (int i = 0; i < held; ++i) partial.Append(QX_TAny(QX_TString("FTD_TMagic")));
    IOB_TImageTicket shortQueue;
    shortQueue.ExtendedInfoDict = std::make_unique<QX_TDict>();
    shortQueue.ExtendedInfo().Set("ftd_plugins", QX_TAny(static_cast<const QX_IPackable&>(partial)));
    EXPECT_THROW(tiff.ImageInfo(head, shortQueue, IOB_TImageTicket::kFileType, 0), QX_EOutOfBoundsOfList) << held;
  }
}

TEST_F(MagicConfig, ThePluginThatRecognisesNothing) {
  FTD_IPlugin* quiet = FTD_GetPlugin(QX_TString("FTD_TPluginUnknown"), QX_TString());
  FTD_IPlugin* named = FTD_GetPlugin(QX_TString("FTD_TPluginUnknown"), QX_TString("strict"));
  ASSERT_NE(quiet, named);
  const std::string bytes = "whatever";
  IOB_TMemoryBuffer head(bytes.data(), static_cast<QX_TUInt32>(bytes.size()), 0);
  IOB_TImageTicket ticket;
  EXPECT_EQ(quiet->ImageInfo(head, ticket, IOB_TImageTicket::kFileType, 0, 0x7F), FTD_NOT_FOUND);
  EXPECT_THROW(named->ImageInfo(head, ticket, IOB_TImageTicket::kFileType, 0, 0x7F), FTD_EPluginFileNotRecognized);
}

TEST_F(MagicConfig, TheCacheStrategyComesFromTheEnvironmentElseTheStore) {
  const char* saved = std::getenv("FTD_CACHE_STRATEGY");
  const std::string keep = saved ? saved : "";
  unsetenv("FTD_CACHE_STRATEGY");
  FTD_ResetCacheStrategyForTesting();
  EXPECT_EQ(FTD_CacheStrategy(), 3);  // nothing stored
  Store(kStoredPaths[3], QX_TAny(static_cast<QX_TUInt32>(1)));
  FTD_ResetCacheStrategyForTesting();
  EXPECT_EQ(FTD_CacheStrategy(), 1);
  Store(kStoredPaths[3], QX_TAny(QX_TString("0")));  // not a number: the default stays
  FTD_ResetCacheStrategyForTesting();
  EXPECT_EQ(FTD_CacheStrategy(), 3);
  Store(kStoredPaths[3], QX_TAny(static_cast<QX_TUInt32>(0)));
  setenv("FTD_CACHE_STRATEGY", "2", 1);  // the environment wins
  FTD_ResetCacheStrategyForTesting();
  EXPECT_EQ(FTD_CacheStrategy(), 2);
  if (saved)
    setenv("FTD_CACHE_STRATEGY", keep.c_str(), 1);
  else
    unsetenv("FTD_CACHE_STRATEGY");
  FTD_ResetCacheStrategyForTesting();
}

namespace {
std::vector<std::string> g_traced;
void KeepTrace(const char* line) { g_traced.emplace_back(line); }
}  // namespace

// The construction trace gives the selection's table names in the list's text form.
TEST_F(MagicConfig, TheConstructionTracePrintsTheSelection) {
  QX_TDict selections;
  QX_TList images;
  images.Append(QX_TAny(QX_TString("PNG")));
  images.Append(QX_TAny(QX_TString("PARAM(x)")));
  selections.Set("IMAGES", QX_TAny(static_cast<const QX_IPackable&>(images)));
  Store(kStoredPaths[1], QX_TAny(static_cast<const QX_IPackable&>(selections)));
  setenv("QX_DEBUG_FLAGS", "512", 1);
  setenv("QX_DEBUG_LEVEL", "4", 1);
  LWQ_ReloadTraceFilter();
  g_traced.clear();
  const LWQ_TMessageSinks old = LWQ_SetMessageSinks({&KeepTrace, nullptr, nullptr});
  { FTD_TMagic stored(QX_TString("IMAGES")); }
  LWQ_SetMessageSinks(old);
  unsetenv("QX_DEBUG_FLAGS");
  unsetenv("QX_DEBUG_LEVEL");
  LWQ_ReloadTraceFilter();
  std::string line;
  for (const std::string& l : g_traced)
    if (l.find(") : iSelection = ") != std::string::npos) line = l;
  ASSERT_FALSE(line.empty());
  EXPECT_NE(line.find("PNG"), std::string::npos) << line;
  EXPECT_NE(line.find("PARAM(x)"), std::string::npos) << line;
}

// Which formats each strategy caches, and a strategy that is not a number.
TEST_F(MagicConfig, CacheStrategiesChooseTheFormatsTheyCache) {
  const auto proxyOf = [](const char* format) {
    IOB_TImageProxy proxy;
    IOB_TImageTicket t;
    t.FillLevel = IOB_TImageTicket::kBasicInfo;
    t.FileFormat = QX_TString(format);
    proxy.Tickets().Append(QX_TAny(static_cast<const QX_IPackable&>(t)));
    proxy.SelectTicket(0);
    return proxy;
  };
  struct Case {
    const char* format;
    bool one, two, three;
  };
  for (const Case& c :
       {Case{"PDF", true, true, true}, Case{"PDSTA", true, true, true}, Case{"TIFF", false, true, true},
        Case{"TIFF_IT", false, true, true}, Case{"tiff", false, false, true}, Case{"PNG", false, false, true}}) {
    SCOPED_TRACE(c.format);
    const IOB_TImageProxy proxy = proxyOf(c.format);
    EXPECT_EQ(FTD_CacheIsCacheable(proxy, 1), c.one);
    EXPECT_EQ(FTD_CacheIsCacheable(proxy, 2), c.two);
    EXPECT_EQ(FTD_CacheIsCacheable(proxy, 3), c.three);
    EXPECT_FALSE(FTD_CacheIsCacheable(proxy, 0));
    EXPECT_FALSE(FTD_CacheIsCacheable(proxy, 4));
  }
  EXPECT_TRUE(FTD_CacheIsCacheable(IOB_TImageProxy(), 1));  // no current ticket: cached
  const char* saved = std::getenv("FTD_CACHE_STRATEGY");
  const std::string keep = saved ? saved : "";
  setenv("FTD_CACHE_STRATEGY", "often", 1);
  FTD_ResetCacheStrategyForTesting();
  EXPECT_EQ(FTD_CacheStrategy(), 0);
  if (saved)
    setenv("FTD_CACHE_STRATEGY", keep.c_str(), 1);
  else
    unsetenv("FTD_CACHE_STRATEGY");
  FTD_ResetCacheStrategyForTesting();
}
