// The detection core: construction, passes over positions, result codes, errors. The format
// plug-in here stands in for an image module's, which lies outside detection.
#include <ftd/ftd_core.h>
#include <ftd/ftd_magic.h>

#include <ftd/ftd_cache.h>

#include <iobase/iob_metadata.h>
#include <ftd/ftd_module.h>
#include <iobase/iob_module.h>
#include <iobase/iob_typedefs.h>
#include <iobase/iob_utils.h>
#include <reuse/lwq_messages.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Answers per position from a script; position past the script: FTD_ABORT.
class ScriptedPlugin : public FTD_TPlugin {
 public:
  static std::vector<std::pair<QX_TInt32, QX_TInt32>> script;  // (code, image type) per position
  using FTD_TPlugin::FTD_TPlugin;
  static QX_TURL embedAt;  // the URL a code 6 gives the ticket
  QX_TInt32 ImageInfo(IOB_IBuffer& buffer, IOB_TImageTicket& ticket, QX_TInt32 level, QX_TInt32 position,
                      QX_TInt32) override {
    if (buffer.Size() > 0 && buffer.Data()[0] == 'E') {  // an embedded region: one image
      if (position > 0) return FTD_ABORT;
      ticket.FileFormat = QX_TString("INNER");
      ticket.ImageType = 3;
      ticket.FillLevel = level;
      return FTD_FOUND;
    }
    if (position >= static_cast<QX_TInt32>(script.size())) return FTD_ABORT;
    if (script[position].first == FTD_EMBEDDED_IMAGE) {
      ticket.File = embedAt;
      return FTD_EMBEDDED_IMAGE;
    }
    ticket.FileFormat = QX_TString("SCRIPT");
    ticket.ImageType = script[position].second;
    ticket.FillLevel = level;
    return script[position].first;
  }
};
std::vector<std::pair<QX_TInt32, QX_TInt32>> ScriptedPlugin::script;
QX_TURL ScriptedPlugin::embedAt;

FTD_IPlugin* CreateScripted(const QX_TString& selection) { return new ScriptedPlugin(selection); }

// Recognises nothing.
class NeverPlugin : public FTD_TPlugin {
 public:
  using FTD_TPlugin::FTD_TPlugin;
  QX_TInt32 ImageInfo(IOB_IBuffer&, IOB_TImageTicket&, QX_TInt32, QX_TInt32, QX_TInt32) override {
    return FTD_NOT_FOUND;
  }
};
FTD_IPlugin* CreateNever(const QX_TString& selection) { return new NeverPlugin(selection); }

const char* const kScriptRow[] = {"[0]=83", "[1]=67", "ftd_plugin=SCRIPT_TFTD", nullptr};
const char* const kEmbeddedRow[] = {"[0]=69", "[1]=77", "ftd_plugin=SCRIPT_TFTD", nullptr};
const char* const* const kScript[] = {kScriptRow, kEmbeddedRow, nullptr};
FTD_TMagicTable ScriptTable() { return kScript; }

bool HasCacheRecord(const QX_TURL& url) {
  try {
    IOB_TMetadata metadata(url);
    return metadata.ListKeys().Contains(QX_TAny(QX_TString("FTD_CACHE_IT")));
  } catch (const QX_EException&) {
    return false;
  }
}

class Core : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_FTD__());
    ASSERT_TRUE(__QX_INITIALIZATION_FUNCTION_FTD__());  // a second start finds it done
    static bool registered = false;
    if (!registered) {
      FTD_RegisterPlugin(QX_TString("SCRIPT_TFTD"), &CreateScripted);
      FTD_RegisterPlugin(QX_TString("NEVER_TFTD"), &CreateNever);
      FTD_TMagic::RegisterMagic(QX_TString("SCRIPT"), &ScriptTable);
      registered = true;
    }
    dir = fs::path(QX_TEST_TMP_DIR) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path Write(const char* name, const std::string& bytes) {
    std::ofstream(dir / name, std::ios::binary) << bytes;
    return dir / name;
  }
  static QX_TURL Url(const fs::path& p) { return QX_TURL::FromLocalName(QX_TString(p.c_str())); }
  fs::path dir;
};

}  // namespace

TEST_F(Core, ListsAndSelections) {
  QX_TList empty;
  EXPECT_THROW(FTD_TCore{&empty}, FTD_EPluginNoDefaultPluginList);
  FTD_TCore byDefault;
  ASSERT_EQ(byDefault.PluginList().GetCount(), 2u);
  EXPECT_EQ(byDefault.PluginList().GetAt(0), QX_TAny(QX_TString("FTD_TMagic")));
  EXPECT_TRUE(byDefault.UsesDefaultList());
  FTD_TCore selected(QX_TString("Images"), nullptr);
  EXPECT_EQ(selected.PluginList().GetAt(1), QX_TAny(QX_TString("Images")));
  FTD_TCore unchanged(QX_TString(), nullptr);
  EXPECT_EQ(unchanged.PluginList().GetAt(1), QX_TAny(QX_TString()));
}

TEST_F(Core, PositionsTypesSkipsAndAbort) {
  const fs::path file = Write("multi.bin", "SC multi-image file");
  // A core on its own list does not use the result cache.
  FTD_TCore byDefault;
  FTD_TCore core(&byDefault.PluginList());
  IOB_TImageProxy proxy;
  // A preview at 0, an image at 1, a skipped image at 2, an image at 3, then no more.
  ScriptedPlugin::script = {{FTD_FOUND, 1}, {FTD_FOUND, 3}, {FTD_SKIP_IMAGE, 3}, {FTD_FOUND, 3}};
  core.FillImageProxyFromURL(proxy, Url(file), IOB_TImageTicket::kBasicInfo, 7);
  ASSERT_EQ(proxy.Tickets().GetCount(), 3u);
  EXPECT_EQ(proxy.CurrentIndex(), 1u);  // the first Image
  EXPECT_EQ(proxy.GetTicket(0)->ImagePosition, 0);
  EXPECT_EQ(proxy.GetTicket(2)->ImagePosition, 3);
  EXPECT_EQ(proxy.GetTicket(0)->CreatorId, QX_TString("FTD_TCore"));
  // Below BasicInfo one ticket only, for position 0.
  core.FillImageProxyFromURL(proxy, Url(file), IOB_TImageTicket::kFileType, 7);
  EXPECT_EQ(proxy.Tickets().GetCount(), 1u);
  // Without an Image the first ticket is current.
  ScriptedPlugin::script = {{FTD_FOUND, 1}, {FTD_FOUND, 2}};
  core.FillImageProxyFromURL(proxy, Url(file), IOB_TImageTicket::kBasicInfo, 7);
  EXPECT_EQ(proxy.Tickets().GetCount(), 2u);
  EXPECT_EQ(proxy.CurrentIndex(), 0u);
  // A valid ticket that already has the level is left as it is.
  IOB_TImageTicket t = *proxy.GetTicket(1);
  ScriptedPlugin::script = {};
  EXPECT_NO_THROW(FTD_TCore::UpdateImageTicket(t, IOB_TImageTicket::kFileType));
  EXPECT_EQ(t.FileFormat, QX_TString("SCRIPT"));
}

// A long plug-in list is tried to its end: a plug-in far down the list still recognises the
// file, for every position.
TEST_F(Core, EveryPairOfALongListIsTried) {
  const fs::path file = Write("long.bin", "SC file behind many plug-ins");
  QX_TList plugins;
  for (int i = 0; i < 100; ++i) {
    plugins.Append(QX_TAny(QX_TString("NEVER_TFTD")));
    plugins.Append(QX_TAny(QX_TString(std::to_string(i).c_str())));
  }
  plugins.Append(QX_TAny(QX_TString("SCRIPT_TFTD")));
  plugins.Append(QX_TAny(QX_TString()));
  FTD_TCore core(&plugins);
  IOB_TImageProxy proxy;
  ScriptedPlugin::script = {{FTD_FOUND, 1}, {FTD_FOUND, 3}};
  core.FillImageProxyFromURL(proxy, Url(file), IOB_TImageTicket::kBasicInfo, 7);
  ASSERT_EQ(proxy.Tickets().GetCount(), 2u);
  EXPECT_EQ(proxy.GetTicket(0)->FileFormat, QX_TString("SCRIPT"));
  EXPECT_EQ(proxy.CurrentIndex(), 1u);
  // The same list with nobody to recognise the file ends as not recognised.
  plugins.RemoveLast();
  plugins.RemoveLast();
  FTD_TCore none(&plugins);
  EXPECT_THROW(none.FillImageProxyFromURL(proxy, Url(file), IOB_TImageTicket::kBasicInfo, 7),
               FTD_EPluginFileNotRecognized);
}

// A key that no module registers and none is configured for counts as "not found": the pairs
// after it are still tried.
TEST_F(Core, AKeyWithoutAModuleIsSkipped) {
  const fs::path file = Write("after.bin", "SC file behind a key without a module");
  QX_TList plugins;
  plugins.Append(QX_TAny(QX_TString("NOSUCH_TFTD")));
  plugins.Append(QX_TAny(QX_TString()));
  plugins.Append(QX_TAny(QX_TString("SCRIPT_TFTD")));
  plugins.Append(QX_TAny(QX_TString()));
  FTD_TCore core(&plugins);
  IOB_TImageProxy proxy;
  ScriptedPlugin::script = {{FTD_FOUND, 3}};
  core.FillImageProxyFromURL(proxy, Url(file), IOB_TImageTicket::kBasicInfo, 7);
  ASSERT_EQ(proxy.Tickets().GetCount(), 1u);
  EXPECT_EQ(proxy.GetTicket(0)->FileFormat, QX_TString("SCRIPT"));
  // Alone in the list, the key leaves the file not recognised.
  QX_TList alone;
  alone.Append(QX_TAny(QX_TString("NOSUCH_TFTD")));
  alone.Append(QX_TAny(QX_TString()));
  FTD_TCore none(&alone);
  EXPECT_THROW(none.FillImageProxyFromURL(proxy, Url(file), IOB_TImageTicket::kBasicInfo, 7),
               FTD_EPluginFileNotRecognized);
}

// A file of more than 256 images: every position is asked for, and a ticket keeps the low 8 bits
// of its position.
TEST_F(Core, PositionsPast255AreDetectedWithTheirLowEightBits) {
  const fs::path file = Write("many.bin", "SC file of many images");
  FTD_TCore byDefault;
  FTD_TCore core(&byDefault.PluginList());
  IOB_TImageProxy proxy;
  ScriptedPlugin::script.assign(300, {FTD_FOUND, 3});
  core.FillImageProxyFromURL(proxy, Url(file), IOB_TImageTicket::kBasicInfo, 7);
  ScriptedPlugin::script = {};
  ASSERT_EQ(proxy.Tickets().GetCount(), 300u);
  EXPECT_EQ(proxy.GetTicket(255)->ImagePosition, 255);
  EXPECT_EQ(proxy.GetTicket(256)->ImagePosition, 0);
  EXPECT_EQ(proxy.GetTicket(299)->ImagePosition, 299 & 0xFF);
  EXPECT_EQ(proxy.CurrentIndex(), 0u);
}

// The shared-resource lock is a reader/writer lock whose writer may take it again: an image
// module's helper that takes it inside code already holding it goes on; once both holds are
// released another thread takes it.
TEST_F(Core, TheSharedResourceLockIsTakenAgainByItsHolder) {
  FTD_TCore::LockSharedResource();
  bool again = false;
  try {
    FTD_TCore::LockSharedResource();
    again = true;
  } catch (...) {
  }
  EXPECT_TRUE(again);
  if (again) FTD_TCore::UnlockSharedResource();
  FTD_TCore::UnlockSharedResource();
  bool taken = false;
  std::thread other([&] {
    FTD_TCore::LockSharedResource();
    taken = true;
    FTD_TCore::UnlockSharedResource();
  });
  other.join();
  EXPECT_TRUE(taken);
}

TEST_F(Core, ResultsAreCachedBesideTheFileUntilItChanges) {
  const fs::path file = Write("cached.bin", "SC cached file");
  FTD_TCore core;
  ASSERT_EQ(core.CacheStrategy(), 3);
  IOB_TImageProxy proxy;
  ScriptedPlugin::script = {{FTD_FOUND, 1}, {FTD_FOUND, 3}};
  core.FillImageProxyFromURL(proxy, Url(file), IOB_TImageTicket::kBasicInfo, 7);
  ASSERT_EQ(proxy.Tickets().GetCount(), 2u);
  ASSERT_TRUE(HasCacheRecord(Url(file)));
  // Read back from the record: the plug-in is not asked (it would now give one ticket).
  ScriptedPlugin::script = {{FTD_FOUND, 3}};
  IOB_TImageProxy again;
  core.FillImageProxyFromURL(again, Url(file), IOB_TImageTicket::kBasicInfo, 7);
  EXPECT_EQ(again.Tickets().GetCount(), 2u);
  EXPECT_EQ(again.CurrentIndex(), 1u);
  // More image types than recorded: the plug-ins run again.
  IOB_TImageProxy wider;
  core.FillImageProxyFromURL(wider, Url(file), IOB_TImageTicket::kBasicInfo, 0x7F);
  EXPECT_EQ(wider.Tickets().GetCount(), 1u);
  // A rewritten file makes the record unusable.
  std::filesystem::last_write_time(file, std::filesystem::last_write_time(file) - std::chrono::hours(1));
  Write("cached.bin", "SC cached file, rewritten");
  IOB_TImageProxy after;
  core.FillImageProxyFromURL(after, Url(file), IOB_TImageTicket::kBasicInfo, 7);
  EXPECT_EQ(after.Tickets().GetCount(), 1u);
}

TEST_F(Core, ADamagedRecordIsIgnoredAndRemoved) {
  const fs::path file = Write("damaged.bin", "SC damaged record");
  {
    IOB_TMetadata metadata(Url(file));
    ASSERT_TRUE(metadata.SetObject(QX_TString("FTD_CACHE_IT"), QX_TString("not a record")));
  }
  ScriptedPlugin::script = {{FTD_FOUND, 3}};
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(file), IOB_TImageTicket::kFileType, 7);
  EXPECT_EQ(proxy.Tickets().GetCount(), 1u);
  EXPECT_FALSE(HasCacheRecord(Url(file)));
}

TEST_F(Core, AReadOnlyFolderStaysUnchanged) {
  const fs::path file = Write("ro.bin", "SC in a read-only folder");
  fs::permissions(dir, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  ScriptedPlugin::script = {{FTD_FOUND, 3}};
  FTD_TCore core;
  IOB_TImageProxy proxy;
  EXPECT_NO_THROW(core.FillImageProxyFromURL(proxy, Url(file), IOB_TImageTicket::kBasicInfo, 7));
  EXPECT_EQ(proxy.Tickets().GetCount(), 1u);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  fs::permissions(dir, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_EQ(names, std::vector<std::string>{"ro.bin"});
}

static std::vector<std::string> g_cacheLog;
static void KeepCacheLog(const char* line) { g_cacheLog.emplace_back(line); }

// The detection cache keeps its record in the metadata folder beside the file. A folder the
// writer cannot use (here a plain file where the folder would be, which even the superuser
// cannot write into) leaves detection as it is, as a read-only folder does: the tickets come
// from the plug-ins every time, nothing is raised or logged, and the file in the folder's place
// is not touched.
TEST_F(Core, AMetadataFolderThatCannotBeMadeLeavesDetectionAsItIs) {
  const fs::path file = Write("blocked.bin", "SC beside a file where the metadata folder would be");
  const fs::path blocker = Write(".metadata", "not a folder");
  g_cacheLog.clear();
  const LWQ_TMessageSinks old = LWQ_SetMessageSinks({nullptr, &KeepCacheLog, nullptr});
  for (int round = 0; round < 2; ++round) {
    ScriptedPlugin::script = {{FTD_FOUND, 3}};
    FTD_TCore core;
    IOB_TImageProxy proxy;
    EXPECT_NO_THROW(core.FillImageProxyFromURL(proxy, Url(file), IOB_TImageTicket::kBasicInfo, 7)) << round;
    EXPECT_EQ(proxy.Tickets().GetCount(), 1u) << round;
    EXPECT_FALSE(HasCacheRecord(Url(file))) << round;
  }
  LWQ_SetMessageSinks(old);
  EXPECT_EQ(g_cacheLog, std::vector<std::string>{});
  EXPECT_TRUE(fs::is_regular_file(blocker));
  std::ifstream in(blocker, std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "not a folder");
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{".metadata", "blocked.bin"}));
}

TEST_F(Core, EmbeddedImagesAreReadThroughAWindow) {
  const std::string outer = "SC outer file, then an embedded one: ";
  const std::string inner = "EM inner image";
  const fs::path file = Write("outer.bin", outer + inner);
  ScriptedPlugin::embedAt =
      IOB_MakeEmbedURL(Url(file), static_cast<QX_TUInt32>(inner.size()), static_cast<QX_TUInt32>(outer.size()), 0);
  ScriptedPlugin::script = {{FTD_FOUND, 1}, {FTD_EMBEDDED_IMAGE, 0}};
  FTD_TCore core;
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(file), IOB_TImageTicket::kBasicInfo, 7);
  ASSERT_EQ(proxy.Tickets().GetCount(), 2u);
  EXPECT_EQ(proxy.GetTicket(1)->FileFormat, QX_TString("INNER"));
  EXPECT_EQ(proxy.GetTicket(1)->File, ScriptedPlugin::embedAt);
  EXPECT_EQ(proxy.CurrentIndex(), 0u);  // embedded tickets take no part in the choice
  // A region URL that is no embedded file: logged, no ticket, and nothing cached.
  const fs::path other = Write("other.bin", "SC names a plain file as embedded");
  ScriptedPlugin::embedAt = Url(file);
  IOB_TImageProxy second;
  core.FillImageProxyFromURL(second, Url(other), IOB_TImageTicket::kBasicInfo, 7);
  EXPECT_EQ(second.Tickets().GetCount(), 1u);
  EXPECT_FALSE(HasCacheRecord(Url(other)));
}

TEST_F(Core, UnknownAndUnreadableFiles) {
  FTD_TCore core;
  IOB_TImageProxy proxy;
  const fs::path unknown = Write("unknown.bin", "nothing any table knows");
  try {
    core.FillImageProxyFromURL(proxy, Url(unknown), IOB_TImageTicket::kBasicInfo, 7);
    FAIL();
  } catch (const FTD_EPluginFileNotRecognized& e) {
    EXPECT_EQ(e.GetMessage(), QX_TString("File %s not recognized"));
    EXPECT_EQ(e.GetData(), QX_TAny(Url(unknown).GetText()));
  }
  EXPECT_TRUE(proxy.Tickets().IsEmpty());
  EXPECT_EQ(proxy.URL(), Url(unknown));
  EXPECT_THROW(core.FillImageProxyFromURL(proxy, Url(Write("empty.bin", "")), IOB_TImageTicket::kFileType, 7),
               FTD_EPluginCannotReadFile);
  EXPECT_THROW(core.FillImageProxyFromURL(proxy, Url(dir / "missing.bin"), IOB_TImageTicket::kFileType, 7),
               QX_ECouldNotGetFileInfo);
  // A plug-in that fails is not recognised; detection does not pass its error on.
  ScriptedPlugin::script = {};
  EXPECT_THROW(
      core.FillImageProxyFromURL(proxy, Url(Write("aborted.bin", "SC but no image")), IOB_TImageTicket::kBasicInfo, 7),
      FTD_EPluginFileNotRecognized);
}

namespace {

const char* const kLateRow[] = {"[0]=76", "[1]=65", "[2]=84", "[3]=69", "FileFormat=LATE", "FillLevel=FileType",
                                nullptr};
const char* const* const kLate[] = {kLateRow, nullptr};
FTD_TMagicTable LateTable() { return kLate; }

}  // namespace

// A module started after detection was first used (its table registered then) takes part in
// the next detection: the magic plug-in made by the first detection, which serves every
// detection of the default list, tries the table too.
TEST_F(Core, AModuleStartedAfterTheFirstDetectionTakesPart) {
  const fs::path script = Write("first.bin", "SC detected before the late module starts");
  const fs::path late = Write("late.bin", "LATE format of a module started later");
  FTD_TCore core;
  IOB_TImageProxy proxy;
  ScriptedPlugin::script = {{FTD_FOUND, 3}};
  core.FillImageProxyFromURL(proxy, Url(script), IOB_TImageTicket::kFileType, 7);
  EXPECT_EQ(proxy.GetCurrentTicket().FileFormat, QX_TString("SCRIPT"));
  auto& magic = dynamic_cast<FTD_TMagic&>(*FTD_GetPlugin(QX_TString("FTD_TMagic"), QX_TString()));
  const auto holds = [](const std::vector<QX_TString>& names, const char* name) {
    return std::find(names.begin(), names.end(), QX_TString(name)) != names.end();
  };
  static bool registered = false;  // the loader keeps a table function for the process
  if (!registered) {
    EXPECT_THROW(core.FillImageProxyFromURL(proxy, Url(late), IOB_TImageTicket::kFileType, 7),
                 FTD_EPluginFileNotRecognized);
    EXPECT_FALSE(holds(magic.Selection(), "LATE"));
    FTD_TMagic::RegisterMagic(QX_TString("LATE"), &LateTable);
    registered = true;
  }
  EXPECT_TRUE(holds(magic.Selection(), "LATE"));
  FTD_TCore fresh;
  for (FTD_TCore* detector : {&core, &fresh}) {
    IOB_TImageProxy found;
    detector->FillImageProxyFromURL(found, Url(late), IOB_TImageTicket::kFileType, 7);
    ASSERT_EQ(found.Tickets().GetCount(), 1u);
    EXPECT_EQ(found.GetCurrentTicket().FileFormat, QX_TString("LATE"));
  }
  // The matcher that did so is the one the first detection made, and the earlier formats stay.
  EXPECT_EQ(FTD_GetPlugin(QX_TString("FTD_TMagic"), QX_TString()), static_cast<FTD_IPlugin*>(&magic));
  core.FillImageProxyFromURL(proxy, Url(script), IOB_TImageTicket::kFileType, 7);
  EXPECT_EQ(proxy.GetCurrentTicket().FileFormat, QX_TString("SCRIPT"));
}

namespace {

// A format whose plug-in parses the file once into a context that answers every position: two
// images, then no more.
class CountingContext : public FTD_TFormatContext {
 public:
  using FTD_TFormatContext::FTD_TFormatContext;
  QX_TInt32 ImageInfo(IOB_TImageTicket& ticket, QX_TInt32 position) override {
    if (position >= 2) return FTD_ABORT;
    ticket.FileFormat = QX_TString("CONTEXT");
    ticket.ImageType = 3;
    ticket.FillLevel = GetFillLevel();
    ++asked;
    return FTD_FOUND;
  }
  static int made, asked;
};
int CountingContext::made = 0;
int CountingContext::asked = 0;

class ContextPlugin : public FTD_TPlugin {
 public:
  using FTD_TPlugin::FTD_TPlugin;
  FTD_IContextPlugin* CreateContextPlugin(const QX_TURL& url, IOB_IBuffer& buffer, QX_TInt32 level,
                                          QX_TInt32 imageTypes, const QX_TList& plugins) override {
    ++CountingContext::made;
    return new CountingContext(this, url, buffer, level, imageTypes, plugins);
  }
};

FTD_IPlugin* CreateContext(const QX_TString& selection) { return new ContextPlugin(selection); }
const char* ContextExtensions() { return "CONTEXT:ctx,CTX"; }

QX_TList PairList(const char* key) {
  QX_TList list;
  list.Append(QX_TAny(QX_TString(key)));
  list.Append(QX_TAny(QX_TString()));
  return list;
}

}  // namespace

TEST_F(Core, AContextAnswersEveryPositionOfItsFile) {
  static bool registered = false;
  if (!registered) {
    FTD_RegisterPlugin(QX_TString("CONTEXT_TFTD"), &CreateContext);
    FTD_RegisterPluginExtMap(QX_TString("CONTEXT_TFTD"), &ContextExtensions);
    registered = true;
  }
  EXPECT_STREQ(FTD_PluginExtMap(QX_TString("CONTEXT_TFTD")), "CONTEXT:ctx,CTX");
  EXPECT_THROW(FTD_PluginExtMap(QX_TString("NO_SUCH_TFTD")), IOB_EDynamicLoaderNoSuchCreator);
  EXPECT_THROW(FTD_TContextPlugin(), FTD_EPluginInternal);

  const fs::path file = Write("context.bin", "any bytes at all");
  const QX_TList list = PairList("CONTEXT_TFTD");
  FTD_TCore core(&list);
  IOB_TImageProxy proxy;
  CountingContext::made = CountingContext::asked = 0;
  core.FillImageProxyFromURL(proxy, Url(file), IOB_TImageTicket::kBasicInfo, 7);
  ASSERT_EQ(proxy.Tickets().GetCount(), 2u);
  EXPECT_EQ(CountingContext::made, 1);  // one context for the whole file
  EXPECT_EQ(CountingContext::asked, 2);
  EXPECT_EQ(proxy.GetTicket(1)->ImagePosition, 1);
  EXPECT_EQ(proxy.GetTicket(1)->FileFormat, QX_TString("CONTEXT"));

  // The base context knows its file but no format.
  IOB_TMemoryBuffer bytes("xy", 2, 0);
  FTD_TFormatContext plain(nullptr, Url(file), bytes, 4, 7, list);
  FTD_IContextPlugin& asInterface = plain;
  EXPECT_EQ(asInterface.GetURL(), Url(file));
  EXPECT_EQ(asInterface.GetFillLevel(), 4);
  EXPECT_EQ(asInterface.GetImageTypes(), 7);
  EXPECT_EQ(asInterface.GetPluginList(), list);
  EXPECT_EQ(asInterface.GetBuffer().Size(), 2u);
  IOB_TImageTicket ticket;
  EXPECT_THROW(asInterface.ImageInfo(ticket, 0), FTD_ENoContextPlugin);
}

TEST_F(Core, EmbeddedImagesOfTheRequestedTypes) {
  const QX_TURL file = Url(Write("host.bin", "SC host of embedded images"));
  struct Case {
    QX_TInt32 mask, type, code;
  };
  // Preview needs 0x02, Icon 0x04, Image 0x01, Internal any of 0x78, Production 0x40.
  for (const Case& c :
       {Case{0x7F, 1, FTD_EMBEDDED_IMAGE}, Case{0x01, 1, FTD_SKIP_IMAGE}, Case{0x02, 1, FTD_EMBEDDED_IMAGE},
        Case{0x01, 2, FTD_SKIP_IMAGE}, Case{0x40, 4, FTD_EMBEDDED_IMAGE}, Case{0x08, 5, FTD_SKIP_IMAGE},
        Case{0x01, 0, FTD_EMBEDDED_IMAGE}, Case{0x01, 9, FTD_EMBEDDED_IMAGE}}) {
    IOB_TImageTicket ticket;
    ticket.File = file;
    EXPECT_EQ(FTD_TCore::SetEmbeddedImage(ticket, c.mask, 10.7, 5.2, 3, c.type, 0, 0), c.code)
        << c.mask << " " << c.type;
    if (c.code == FTD_SKIP_IMAGE) {
      EXPECT_EQ(ticket.File, file);
      continue;
    }
    std::unique_ptr<IOB_TTag> region(IOB_EmbeddedRegionOfURL(ticket.File));
    EXPECT_EQ(region->Position(), 10u);
    EXPECT_EQ(region->Length(), 5u);
    EXPECT_EQ(ticket.ImageType, c.type);
    EXPECT_EQ(ticket.ImageTypes, c.mask);
    EXPECT_EQ(ticket.RelatedIndex, 3);
    EXPECT_EQ(std::string(ticket.File.GetText().ToUTF8()).find("realsize"), std::string::npos);
  }
  IOB_TImageTicket sized;
  sized.File = file;
  EXPECT_EQ(FTD_TCore::SetEmbeddedImage(sized, 0x7F, 0, 4, -1, 3, 2.5, 1.5), FTD_EMBEDDED_IMAGE);
  EXPECT_NE(std::string(sized.File.GetText().ToUTF8()).find("embed.realsize_v"), std::string::npos);
  // A region read from a damaged file that would wrap around is refused.
  for (double bad : {-1.0, 1e30, std::nan("")}) {
    IOB_TImageTicket t;
    t.File = file;
    EXPECT_THROW(FTD_TCore::SetEmbeddedImage(t, 0x7F, bad, 4, -1, 3, 0, 0), FTD_EPluginInternal);
    EXPECT_THROW(FTD_TCore::SetEmbeddedImage(t, 0x7F, 0, bad, -1, 3, 0, 0), FTD_EPluginInternal);
  }
}

TEST_F(Core, ImagesAddedToAnotherProxy) {
  const QX_TURL parent = Url(Write("parent.bin", "SC parent"));
  const QX_TURL child = Url(Write("child.bin", "SC child with two images"));
  FTD_TCore core;
  FTD_TLink none;
  EXPECT_THROW(core.AddToImageProxy(none, child, IOB_TImageTicket::kBasicInfo, 7), FTD_EPluginParentProxyUndefined);

  IOB_TImageProxy proxy;
  ScriptedPlugin::script = {{FTD_FOUND, 3}};
  core.FillImageProxyFromURL(proxy, parent, IOB_TImageTicket::kBasicInfo, 7);
  ASSERT_EQ(proxy.Tickets().GetCount(), 1u);
  ScriptedPlugin::script = {{FTD_FOUND, 1}, {FTD_FOUND, 3}};
  FTD_TLink link{0, &proxy, 5};
  QX_TListNode* first = core.AddToImageProxy(link, child, IOB_TImageTicket::kBasicInfo, 7);
  ASSERT_EQ(proxy.Tickets().GetCount(), 3u);
  EXPECT_EQ(first, proxy.Tickets().GetNodeAt(1));
  EXPECT_EQ(proxy.CurrentIndex(), 0u);  // the parent's current ticket stays
  EXPECT_EQ(proxy.GetTicket(1)->File, child);
  EXPECT_EQ(proxy.GetTicket(1)->FTDLink(), nullptr);
  EXPECT_FALSE(HasCacheRecord(child));  // this form never writes the cache

  // From the cache: the parent's position and type go to the added tickets.
  IOB_TImageProxy other;
  core.FillImageProxyFromURL(other, child, IOB_TImageTicket::kBasicInfo, 7);
  ASSERT_TRUE(HasCacheRecord(child));
  ScriptedPlugin::script = {};  // not asked again
  QX_TListNode* cached = core.AddToImageProxy(link, child, IOB_TImageTicket::kBasicInfo, 7);
  ASSERT_EQ(proxy.Tickets().GetCount(), 5u);
  EXPECT_EQ(cached, proxy.Tickets().GetNodeAt(3));
  EXPECT_EQ(proxy.GetTicket(3)->RelatedIndex, 0);
  EXPECT_EQ(proxy.GetTicket(3)->ImageType, 1);  // a preview stays a preview
  EXPECT_EQ(proxy.GetTicket(4)->ImageType, 5);  // an Image takes the parent's type
}

TEST_F(Core, ATicketRefillsItselfForAnotherPosition) {
  const QX_TURL file = Url(Write("refill.bin", "SC three images"));
  const QX_TList list = PairList("SCRIPT_TFTD");
  FTD_TCore core(&list);
  IOB_TImageProxy proxy;
  ScriptedPlugin::script = {{FTD_FOUND, 1}, {FTD_FOUND, 3}, {FTD_FOUND, 2}};
  core.FillImageProxyFromURL(proxy, file, IOB_TImageTicket::kBasicInfo, 7);
  ASSERT_EQ(proxy.Tickets().GetCount(), 3u);
  IOB_TImageTicket ticket = *proxy.GetTicket(0);
  ticket.Refill(2 + 256, IOB_TImageTicket::kBasicInfo);  // the low 8 bits of the position
  EXPECT_EQ(ticket.ImagePosition, 2);
  EXPECT_EQ(ticket.ImageType, 2);
  EXPECT_EQ(ticket.FillLevel, IOB_TImageTicket::kBasicInfo);
  ScriptedPlugin::script = {{FTD_FOUND, 1}};
  EXPECT_THROW(ticket.Refill(1, IOB_TImageTicket::kBasicInfo), FTD_EPluginCannotUpdateTicket);
  // A position whose plug-in skips the image leaves a ticket that describes nothing: refused
  // rather than handed back unfilled as if it had been brought to the level.
  ScriptedPlugin::script = {{FTD_FOUND, 1}, {FTD_SKIP_IMAGE, 3}};
  EXPECT_THROW(ticket.Refill(1, IOB_TImageTicket::kBasicInfo), FTD_EPluginCannotUpdateTicket);
}

namespace {
std::vector<std::string> g_lines;
void KeepLine(const char* line) { g_lines.emplace_back(line); }
bool Logged(const std::string& text) {
  for (const std::string& line : g_lines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}
}  // namespace

// Each operation of the core traces its entry with its arguments.
TEST_F(Core, OperationsTraceTheirEntry) {
  setenv("QX_DEBUG_FLAGS", "512", 1);
  setenv("QX_DEBUG_LEVEL", "4", 1);
  LWQ_ReloadTraceFilter();
  g_lines.clear();
  const LWQ_TMessageSinks old = LWQ_SetMessageSinks({&KeepLine, nullptr, nullptr});
  const fs::path file = Write("traced.bin", "SC one image");
  ScriptedPlugin::script = {{FTD_FOUND, 3}};
  const QX_TList list = PairList("SCRIPT_TFTD");
  {
    FTD_TCore core(&list);
    IOB_TImageProxy proxy;
    core.FillImageProxyFromURL(proxy, Url(file), IOB_TImageTicket::kBasicInfo, 7);
    FTD_TCore::UpdateImageProxy(proxy, IOB_TImageTicket::kExtendedInfo);
  }
  LWQ_SetMessageSinks(old);
  unsetenv("QX_DEBUG_FLAGS");
  unsetenv("QX_DEBUG_LEVEL");
  LWQ_ReloadTraceFilter();
  for (const char* entry :
       {"FTD_TCore::FTD_TCore(this=", "FTD_TCore::FillImageProxyFromURL(this=", "FTD_TCore::FillImageProxy(this=",
        "FTD_TCore::RunPlugins(ticket=", "FTD_TCore::UpdateImageProxy(", "FTD_TCore::UpdateImageTicket("})
    EXPECT_TRUE(Logged(entry)) << entry;
  EXPECT_TRUE(Logged(", level=5)")) << "the refill traces its level";
}

TEST_F(Core, ARefillFollowsAnEmbeddedImageToItsRegion) {
  setenv("QX_DEBUG_FLAGS", "512", 1);
  setenv("QX_DEBUG_LEVEL", "4", 1);
  LWQ_ReloadTraceFilter();
  g_lines.clear();
  const LWQ_TMessageSinks old = LWQ_SetMessageSinks({&KeepLine, &KeepLine, nullptr});
  const std::string outer = "SC a preview, then an embedded image: ";
  const std::string inner = "EM inner image";
  const fs::path file = Write("outer.bin", outer + inner);
  ScriptedPlugin::embedAt =
      IOB_MakeEmbedURL(Url(file), static_cast<QX_TUInt32>(inner.size()), static_cast<QX_TUInt32>(outer.size()), 0);
  ScriptedPlugin::script = {{FTD_FOUND, 1}, {FTD_EMBEDDED_IMAGE, 0}};
  const QX_TList list = PairList("SCRIPT_TFTD");
  FTD_TCore core(&list);
  IOB_TImageProxy proxy;
  core.FillImageProxyFromURL(proxy, Url(file), IOB_TImageTicket::kBasicInfo, 7);
  ASSERT_EQ(proxy.Tickets().GetCount(), 2u);

  // Position 1 of the file is the embedded image: the refill fills the ticket from its region.
  IOB_TImageTicket ticket = *proxy.GetTicket(0);
  ticket.Refill(1, IOB_TImageTicket::kBasicInfo);
  EXPECT_EQ(ticket.File, ScriptedPlugin::embedAt);
  EXPECT_EQ(ticket.FileFormat, QX_TString("INNER"));
  EXPECT_EQ(ticket.ImagePosition, 0);
  EXPECT_EQ(ticket.ImageType, 3);
  EXPECT_EQ(ticket.FillLevel, IOB_TImageTicket::kBasicInfo);
  EXPECT_FALSE(Logged("failed"));

  // A region that cannot be read: the inner failure is logged, the refill raises and says so.
  const fs::path unknown = dir / "missing.bin";
  ScriptedPlugin::embedAt = Url(unknown);
  IOB_TImageTicket lost = *proxy.GetTicket(0);
  EXPECT_THROW(lost.Refill(1, IOB_TImageTicket::kBasicInfo), FTD_EPluginCannotUpdateTicket);
  EXPECT_TRUE(Logged("FTD_CORE: Cannot resolve image " + std::string(Url(unknown).GetText().ToUTF8()) +
                     " (FTD_EPluginCannotReadFile"));
  EXPECT_TRUE(Logged("FTD_TCore::UpdateImageTicket(" + std::string("0x")));
  EXPECT_TRUE(Logged(") failed "));

  // A file that cannot be read any more: the buffer error becomes FTD_EPluginCannotReadFile.
  IOB_TImageTicket gone = *proxy.GetTicket(0);
  fs::remove(file);
  g_lines.clear();
  EXPECT_THROW(gone.Refill(0, IOB_TImageTicket::kBasicInfo), FTD_EPluginCannotReadFile);
  EXPECT_TRUE(Logged(") failed "));
  LWQ_SetMessageSinks(old);
  unsetenv("QX_DEBUG_FLAGS");
  LWQ_ReloadTraceFilter();
}

namespace {
int g_destroyed = 0;
class CountedPlugin : public FTD_TPlugin {
 public:
  using FTD_TPlugin::FTD_TPlugin;
  ~CountedPlugin() override { ++g_destroyed; }
};
}  // namespace

TEST_F(Core, PluginsAreKeptPerKeyAndSelectionAndTheirCacheOwnsThem) {
  FTD_IPlugin* plain = FTD_GetPlugin(QX_TString("SCRIPT_TFTD"), QX_TString());
  EXPECT_EQ(FTD_GetPlugin(QX_TString("SCRIPT_TFTD"), QX_TString()), plain);
  FTD_IPlugin* selected = FTD_GetPlugin(QX_TString("SCRIPT_TFTD"), QX_TString("one"));
  EXPECT_NE(selected, plain);
  EXPECT_EQ(FTD_GetPlugin(QX_TString("SCRIPT_TFTD"), QX_TString("one")), selected);
  EXPECT_NE(FTD_GetPlugin(QX_TString("SCRIPT_TFTD"), QX_TString("two")), selected);
  EXPECT_EQ(dynamic_cast<ScriptedPlugin&>(*selected).Name(), QX_TString("one"));
  EXPECT_THROW(FTD_GetPlugin(QX_TString("NO_SUCH_TFTD"), QX_TString()), QX_EException);
  EXPECT_THROW(FTD_GetPlugin(QX_TString("NO_SUCH_TFTD"), QX_TString()), QX_EException);  // nothing was kept

  g_destroyed = 0;
  {
    FTD_TPluginCache cache;
    cache.Set(QX_TString("a"), QX_TAny(static_cast<QX_IInterface*>(new CountedPlugin(QX_TString("a")))));
    cache.Set(QX_TString("b"), QX_TAny(static_cast<QX_IInterface*>(new CountedPlugin(QX_TString("b")))));
    cache.Set(QX_TString("text"), QX_TAny(QX_TString("not a plug-in")));
    EXPECT_EQ(cache.GetCount(), 3u);
  }
  EXPECT_EQ(g_destroyed, 2);
}

namespace {
// A plug-in that supplies neither its own examination nor a context: the base's answers.
FTD_IPlugin* CreateSilent(const QX_TString& selection) { return new FTD_TPlugin(selection); }
}  // namespace

TEST_F(Core, APluginThatSuppliesNothingFailsEveryFile) {
  FTD_TPlugin unnamed{QX_TString()};
  EXPECT_TRUE(unnamed.Name().IsEmpty());
  FTD_IPlugin& plugin = unnamed;
  IOB_TMemoryBuffer bytes("xy", 2, 0);
  IOB_TImageTicket ticket;
  EXPECT_THROW(plugin.ImageInfo(bytes, ticket, 3, 0, 7), FTD_EPluginInterfaceCalled);
  EXPECT_EQ(plugin.CreateContextPlugin(QX_TURL(), bytes, 3, 7, QX_TList()), nullptr);
  EXPECT_FALSE(plugin.ReservedFlag());
  EXPECT_FALSE(plugin.IsReentrant(3));

  static bool registered = false;
  if (!registered) {
    FTD_RegisterPlugin(QX_TString("SILENT_TFTD"), &CreateSilent);
    registered = true;
  }
  const fs::path file = Write("silent.bin", "no format at all");
  const QX_TList list = PairList("SILENT_TFTD");
  FTD_TCore core(&list);
  IOB_TImageProxy proxy;
  g_lines.clear();
  const LWQ_TMessageSinks old = LWQ_SetMessageSinks({&KeepLine, &KeepLine, nullptr});
  // The core reports the plug-in's failure and finds no image in the file.
  EXPECT_THROW(core.FillImageProxyFromURL(proxy, Url(file), IOB_TImageTicket::kBasicInfo, 7),
               FTD_EPluginFileNotRecognized);
  LWQ_SetMessageSinks(old);
  EXPECT_TRUE(Logged("Failed to retrieve ImageInfo for "));
  EXPECT_TRUE(Logged("FTD_EPluginInterfaceCalled"));
  EXPECT_EQ(proxy.Tickets().GetCount(), 0u);
}

namespace {

// Plug-ins that fail: one with an error of its own, one reporting a broken magic entry.
class FailingPlugin : public FTD_TPlugin {
 public:
  using FTD_TPlugin::FTD_TPlugin;
  QX_TInt32 ImageInfo(IOB_IBuffer&, IOB_TImageTicket&, QX_TInt32, QX_TInt32, QX_TInt32) override {
    if (Name() == QX_TString("magic")) IOG_RAISE(FTD_EMagicInvalidMagicEntry());
    IOG_RAISE(FTD_EPluginInternal(QX_TString("cannot parse the header")));
  }
};
FTD_IPlugin* CreateFailing(const QX_TString& selection) { return new FailingPlugin(selection); }

}  // namespace

// A plug-in whose ImageInfo fails is logged with the ticket and the file, and the position counts
// as not recognised: the file is not recognised, with no error of the plug-in passed on. A
// broken magic entry instead fails the detection with its own error.
TEST_F(Core, AFailingPluginIsLoggedAndSkippedButABrokenMagicEntryFails) {
  static bool registered = false;
  if (!registered) {
    FTD_RegisterPlugin(QX_TString("FAILING_TFTD"), &CreateFailing);
    registered = true;
  }
  const QX_TURL file = Url(Write("failing.bin", "SC one image"));
  QX_TList list = PairList("FAILING_TFTD");
  list.Append(QX_TAny(QX_TString("SCRIPT_TFTD")));
  list.Append(QX_TAny(QX_TString()));
  FTD_TCore core(&list);
  IOB_TImageProxy proxy;
  ScriptedPlugin::script = {{FTD_FOUND, 3}};
  g_lines.clear();
  const LWQ_TMessageSinks old = LWQ_SetMessageSinks({nullptr, &KeepLine, nullptr});
  EXPECT_THROW(core.FillImageProxyFromURL(proxy, file, IOB_TImageTicket::kBasicInfo, 7), FTD_EPluginFileNotRecognized);
  LWQ_SetMessageSinks(old);
  EXPECT_TRUE(proxy.Tickets().IsEmpty());
  EXPECT_TRUE(Logged("] : Failed to retrieve ImageInfo for " + std::string(file.GetText().ToUTF8()) +
                     "\nCaused by:\nException of class FTD_EPluginInternal"));
  EXPECT_TRUE(Logged("cannot parse the header"));

  QX_TList broken;
  broken.Append(QX_TAny(QX_TString("FAILING_TFTD")));
  broken.Append(QX_TAny(QX_TString("magic")));
  broken.Append(QX_TAny(QX_TString("SCRIPT_TFTD")));
  broken.Append(QX_TAny(QX_TString()));
  FTD_TCore strict(&broken);
  const LWQ_TMessageSinks quiet = LWQ_SetMessageSinks({nullptr, &KeepLine, nullptr});
  EXPECT_THROW(strict.FillImageProxyFromURL(proxy, file, IOB_TImageTicket::kBasicInfo, 7), FTD_EMagicInvalidMagicEntry);
  LWQ_SetMessageSinks(quiet);
  ScriptedPlugin::script = {};
}
