// The link-remapping pipe: the escaping of shares, the path-layer names of links, copies into
// the destination folder (once per source, none overwritten, named again after a reset), the
// remap list, dropped links, refused 16-bit images and the reference-check switch around each
// image.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "aiodl/aiodl_remap.h"
#include "aiodl/odlp_aiclass.h"
#include "odl/odl_keys.h"
#include "odl/odl_nullclass.h"
#include "odlpai_test_support.h"
#include "platform/os/os.h"
#include "qxhost/host.h"
#include "reuse/pfs_path.h"
#include "zrw_aisuitemanager.h"
#include "zrw_suites.h"

namespace {

class LinkLog : public ODL_TNull {
 public:
  explicit LinkLog(ODL_TEnvironment* env) : ODL_TNull(env) {}
  void Option(const char* name, const void* value, int32_t type) override {
    if (std::string(name) == "NOEXTERNREFCHECK")
      lines.push_back("check-off=" + std::to_string(*static_cast<const int32_t*>(value)));
    ODL_TNull::Option(name, value, type);
  }
  int32_t ObjectImage(uint32_t, const char*, int32_t, const double*, uint32_t, uint32_t, uint32_t,
                      const OfferedDataMode*, RequestedDataMode*, const ImageHints* hints) override {
    lines.push_back(std::string("image ") + (hints && hints->masterFile ? hints->masterFile : "(none)"));
    return 0;
  }
  std::vector<std::string> lines;
};

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string Pfs(const std::string& local, const char* base = nullptr) {
  char out[PFS_NAME_MAX] = {};
  PFS_make_pfs(out, local.c_str(), base);
  return out;
}

class RemapPipe : public ::testing::Test {
 protected:
  void SetUp() override {
    StartHostDocument({}, {kSPBasicSuite, kAINotifierSuite, kAIArtSuite});
    qxhost::Host::instance().setNotifyWatcher([this](const std::string& type, const void* data) {
      if (type != "PDFExportFileIsCopiedNotifier" || !data) return;
      const auto* record = static_cast<const char* const*>(data);
      copied.push_back(std::string(record[0]) + " -> " + record[1]);
    });
    const char* tmp = std::getenv("TMPDIR");
    root = std::string(tmp && *tmp ? tmp : "/tmp") + "/odlpai_remap_" + std::to_string(::getpid());
    for (const char* d : {"", "/a", "/b", "/dest"}) ::mkdir((root + d).c_str(), 0700);
    exporter = new ODLP_TAI(nullptr);
    ODL_ObjectAddRef(exporter);
    exporter->SetOption("MESSAGINGINTERFACE_MESSAGES", &messages, kVURO_Ptr);
    log = new LinkLog(ODL_ContextAddRef(exporter->Environment()));
    ODL_ConsumerAddRef(log);
  }
  void TearDown() override {
    if (pipe) ODL_ConsumerRelease(pipe);
    exporter->SetOption("MESSAGINGINTERFACE_MESSAGES", nullptr, kVURO_Ptr);
    ODL_ConsumerRelease(log);
    ODL_ObjectRelease(exporter);
    qxhost::Host::instance().setNotifyWatcher(nullptr);
    ZRW_AISuiteManager::Instance().ReleaseAll();
    for (const char* f : {"/a/pic.tif", "/b/pic.tif", "/dest/pic.tif", "/dest/other.tif", "/a/other.tif"})
      std::remove((root + f).c_str());
    for (const char* d : {"/a", "/b", "/dest", ""}) ::rmdir((root + d).c_str());
  }
  ODL_TPipeRemapImageLink* Make() {
    pipe = static_cast<ODL_TPipeRemapImageLink*>(
        ODL_TPipeRemapImageLink_Create(ODL_ContextAddRef(exporter->Environment()), exporter));
    pipe->Link(ODL_ConsumerAddRef(log));
    return pipe;
  }
  int32_t Image(const std::string& path, uint32_t bits = 8, uint32_t request = 0) {
    OfferedDataMode offered{};
    offered.rows = offered.columns = 1;
    offered.bitsPerSample = bits;
    RequestedDataMode requested{};
    ImageHints hints{};
    hints.masterFile = path.c_str();
    return pipe->ObjectImage(0, path.c_str(), 1, nullptr, 1, request, 0, &offered, &requested, &hints);
  }
  void Set(const char* name, int32_t value) { exporter->SetOption(name, &value, kVURO_Boolean); }
  std::string root;
  ODLP_TAI* exporter = nullptr;
  LinkLog* log = nullptr;
  ODL_TPipeRemapImageLink* pipe = nullptr;
  RecordingMessages messages;
  std::vector<std::string> copied;
};

}  // namespace

TEST(RemapEscape, SharesEscapedAsPathLayerNames) {
  const struct {
    const char* in;
    const char* out;
  } cases[] = {{"D:\\jobs", "D%3A/jobs"}, {"a\\\\b", "a%5C/b"},         {"a b", "a%20b"},
               {"end\\", "end%5C"},       {"x-y.z_@9/Q", "x-y.z_@9/Q"}, {"\xC3\xA9", "%C3%A9"}};
  for (const auto& c : cases) EXPECT_EQ(EscapeForPfs(c.in), c.out) << c.in;
}

TEST_F(RemapPipe, LinkedPathsAsPathLayerNamesAroundAnUncheckedImage) {
  Set("EMBEDDED", 0);
  Make();
  EXPECT_EQ(Image(root + "/a/pic.tif"), 0);
  EXPECT_EQ(log->lines, (std::vector<std::string>{"check-off=1", "image " + Pfs(root + "/a/pic.tif"), "check-off=0"}));
  char mapped[PFS_NAME_MAX];
  pipe->RemapLinkPath((root + "/a/pic.tif").c_str(), mapped, 0, sizeof mapped);
  EXPECT_EQ(std::string(mapped), Pfs(root + "/a/pic.tif"));
  // A short buffer gets the text cut and terminated.
  char small[6];
  pipe->RemapLinkPath((root + "/a/pic.tif").c_str(), small, 0, sizeof small);
  EXPECT_EQ(std::string(small), Pfs(root + "/a/pic.tif").substr(0, 5));
}

// The link path is the hints' master file; the object's name stands in only where there are no
// hints. Hints without a master file name no file: the image passes as it is.
TEST_F(RemapPipe, TheLinkIsTheMasterFileOfTheHints) {
  Set("EMBEDDED", 0);
  Make();
  OfferedDataMode offered{};
  offered.rows = offered.columns = 1;
  offered.bitsPerSample = 8;
  RequestedDataMode requested{};
  const std::string name = root + "/a/pic.tif";
  ImageHints none{};
  EXPECT_EQ(pipe->ObjectImage(0, name.c_str(), 1, nullptr, 1, 0, 0, &offered, &requested, &none), 0);
  EXPECT_EQ(log->lines, std::vector<std::string>{"image (none)"});
  log->lines.clear();
  EXPECT_EQ(pipe->ObjectImage(0, name.c_str(), 1, nullptr, 1, 0, 0, &offered, &requested, nullptr), 0);
  EXPECT_EQ(log->lines, (std::vector<std::string>{"check-off=1", "image " + Pfs(name), "check-off=0"}));
}

TEST_F(RemapPipe, EmbeddedWithoutLinkInformationDropsLinks) {
  Make();  // "EMBEDDED" is on by default
  Image(root + "/a/pic.tif");
  EXPECT_EQ(log->lines, (std::vector<std::string>{"check-off=1", "image ", "check-off=0"}));
}

TEST_F(RemapPipe, SixteenBitImagesRefused) {
  Set("EMBEDDED", 0);
  Make();
  EXPECT_EQ(Image(root + "/a/pic.tif", 16), ODL_RefuseImage);
  EXPECT_EQ(pipe->refused16Bit, 1);
  EXPECT_TRUE(log->lines.empty());
  Image(root + "/a/pic.tif", 8);
  EXPECT_EQ(pipe->refused16Bit, 0);
}

TEST_F(RemapPipe, CopiesIntoTheDestinationFolder) {
  Write(root + "/a/pic.tif", "first");
  Write(root + "/b/pic.tif", "second");
  Write(root + "/a/other.tif", "other");
  Set("EMBEDDED", 0);
  Set("COPYLINKEDFILE", 1);
  const std::string dest = root + "/dest/";
  exporter->SetOption("COPYLINKEDDEST", dest.c_str(), kVURO_StringCopy);
  Make();
  // One file placed twice is copied once; both images name the copy.
  Image(root + "/a/pic.tif");
  Image(root + "/a/pic.tif");
  EXPECT_EQ(copied, (std::vector<std::string>{root + "/a/pic.tif -> " + dest + "pic.tif"}));
  EXPECT_EQ(Read(dest + "pic.tif"), "first");
  ASSERT_EQ(log->lines.size(), 6u);
  EXPECT_EQ(log->lines[1], log->lines[4]);
  EXPECT_NE(log->lines[1].find("pic.tif"), std::string::npos);
  EXPECT_EQ(log->lines[1].find(root + "/a"), std::string::npos) << log->lines[1];
  // Another file of the same name does not overwrite that copy: it keeps naming its original.
  log->lines.clear();
  Image(root + "/b/pic.tif");
  EXPECT_EQ(Read(dest + "pic.tif"), "first");
  EXPECT_EQ(copied.size(), 1u);
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0].kind, "warning");
  EXPECT_NE(log->lines[1].find(root + "/b/pic.tif"), std::string::npos) << log->lines[1];
  // After a reset (a new job) the copy made before is named again, not copied again.
  pipe->Reset();
  char mapped[PFS_NAME_MAX];
  pipe->RemapLinkPath((root + "/a/pic.tif").c_str(), mapped, 0, sizeof mapped);
  EXPECT_EQ(std::string(mapped), Pfs(dest + "pic.tif", dest.c_str()));
  EXPECT_EQ(copied.size(), 1u);
  pipe->RemapLinkPath((root + "/a/other.tif").c_str(), mapped, 0, sizeof mapped);
  EXPECT_EQ(Read(dest + "other.tif"), "other");
  EXPECT_EQ(copied.size(), 2u);
}

TEST_F(RemapPipe, LocalSharesOfKnownMachinesMapToServerShares) {
  // A link whose path-layer name names a machine: its local share is replaced by the server's.
  const std::string pfs = Pfs("//pc1/D:/jobs/a/b.tif");
  if (pfs.compare(0, 12, "file://pc1/") != 0 && pfs.compare(0, 11, "file://pc1/") != 0)
    GTEST_SKIP() << "this system writes network names as " << pfs;
  Set("EMBEDDED", 0);
  Set("MapLinkPaths", 1);
  exporter->SetOption("AddMap_MachineName", "PC1", kVURO_StringCopy);
  exporter->SetOption("AddMap_LocalShare", "D:\\jobs", kVURO_StringCopy);
  exporter->SetOption("AddMap_ServerShare", "jobs", kVURO_StringCopy);
  Make();
  Image("//pc1/D:/jobs/a/b.tif");
  ASSERT_EQ(log->lines.size(), 3u);
  EXPECT_EQ(log->lines[1], "image file://pc1/jobs/a/b.tif");
  ASSERT_EQ(messages.entries.size(), 1u);
  EXPECT_EQ(messages.entries[0].kind, "info");
}

// This system's path-layer names leave out the node of a local path ("file:/srv/..."): the link
// is of this machine, so an entry of this machine's name (any case) and a local share written as
// its folder ("/srv/jobs") or as its components ("srv/jobs") maps it to the server share; other
// machines, other folders and a share that only begins a folder's name keep the link's name.
TEST_F(RemapPipe, LocalSharesOfThisMachineMapToServerShares) {
  const std::string host = qxos::HostName();
  if (host.empty() || host.find('/') != std::string::npos) GTEST_SKIP() << "this machine has no usable name";
  std::string capitals = host;
  for (char& c : capitals) c = char(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    const char* machine;  // nullptr: this machine, in capitals (the link names it as the system does)
    const char* local;
    const char* link;
    std::string want;  // empty: the link's own path-layer name
  } cases[] = {
      {nullptr, "/srv/jobs", "/srv/jobs/a/b.tif", "file://" + host + "/jobs/a/b.tif"},
      {nullptr, "srv/jobs", "/srv/jobs/c.tif", "file://" + host + "/jobs/c.tif"},
      {nullptr, "/srv/jobs", "/srv/jobsold/c.tif", ""},
      {nullptr, "/srv/jobs", "/home/x/c.tif", ""},
      {"another-machine", "/srv/jobs", "/srv/jobs/d.tif", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    if (pipe) ODL_ConsumerRelease(pipe);
    pipe = nullptr;
    log->lines.clear();
    messages.entries.clear();
    Set("EMBEDDED", 0);
    Set("MapLinkPaths", 1);  // also empties the list
    exporter->SetOption("AddMap_MachineName", c.machine ? c.machine : capitals.c_str(), kVURO_StringCopy);
    exporter->SetOption("AddMap_LocalShare", c.local, kVURO_StringCopy);
    exporter->SetOption("AddMap_ServerShare", "jobs", kVURO_StringCopy);
    Make();
    Image(c.link);
    ASSERT_EQ(log->lines.size(), 3u);
    const std::string want = c.want.empty() ? Pfs(c.link) : c.want;
    EXPECT_EQ(log->lines[1], "image " + want);
    ASSERT_EQ(messages.entries.size(), c.want.empty() ? 0u : 1u);
    if (!c.want.empty()) {
      EXPECT_EQ(messages.entries[0].kind, "info");
      EXPECT_EQ(messages.entries[0].text, "Linked file path " + std::string(c.link) + " remapped to " + want);
    }
  }
}
