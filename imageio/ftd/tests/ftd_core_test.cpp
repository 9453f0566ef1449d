// The detection core: construction, passes over positions, result codes, errors. The format
// plug-in here stands in for an image module's, which lies outside detection.
#include <ftd/ftd_core.h>
#include <ftd/ftd_magic.h>

#include <ftd/ftd_cache.h>

#include <iobase/iob_metadata.h>
#include <ftd/ftd_module.h>
#include <iobase/iob_module.h>
#include <iobase/iob_utils.h>

#include <chrono>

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
  QX_TInt32 ImageInfo(IOB_IBuffer& buffer, IOB_TImageTicket& ticket, QX_TInt32 level, QX_TInt32 position, QX_TInt32) override {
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
      FTD_TMagic::RegisterMagic(QX_TString("SCRIPT"), &ScriptTable);
      registered = true;
    }
    dir = fs::path(QX_TEST_TMP_DIR) / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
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
  EXPECT_THROW(core.FillImageProxyFromURL(proxy, Url(Write("aborted.bin", "SC but no image")),
                                          IOB_TImageTicket::kBasicInfo, 7),
               FTD_EPluginFileNotRecognized);
}
