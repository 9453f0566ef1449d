// Metadata: the store choice, key normalisation, objects (restricted to record classes), the
// side-file store, the extended-attribute store and the timestamps.
#include "iob_test_helpers.h"

#include <iobase/iob_image_ticket.h>
#include <iobase/iob_metadata.h>
#include <iobase/iob_utils.h>

#include <reuse/lwq_messages.h>

#include <QXTypes/qx_streams.h>
#include <QXTypes/qx_tdatablock.h>
#include <QXTypes/qx_tdatastream.h>

#include <cstdlib>
#include <memory>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/xattr.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <filesystem>

namespace {

// Lines the message sink receives. KeepLog has no context argument, so the store has to be a
// global. SetUp empties it, and tests empty it again before a step whose lines they count or
// index.
std::vector<std::string> g_logs;
void KeepLog(const char* line) { g_logs.emplace_back(line); }

struct Metadata : iobtest::Started {
  // The previous sinks come back from the call that installs KeepLog and stay in m_old. They must
  // be put back in TearDown, or later tests would go on writing into g_logs.
  void SetUp() override {
    iobtest::Started::SetUp();
    g_logs.clear();
    m_old = LWQ_SetMessageSinks({nullptr, &KeepLog, nullptr});
    image = dir.File("a.tif");
    iobtest::WriteFile(image, "II*\x00 image bytes");
    url = iobtest::FileURL(image);
  }
  // Dropping the variable is not enough on its own: the choice of store is read once and
  // remembered, so without the reset the next test would inherit this one's store.
  void TearDown() override {
    LWQ_SetMessageSinks(m_old);
    unsetenv("IOB_EMULATE_METADATA");
    IOB_ResetMetadataChoiceForTesting();
  }
  // Where the side file of a.tif is expected: in a hidden folder next to the image, under the
  // image's name with a dot in front and ".info" behind.
  std::string Side() const { return dir.File(".metadata/.a.tif.info"); }
  iobtest::TempDir dir;
  std::string image;
  QX_TURL url;
  LWQ_TMessageSinks m_old{};
};

// Takes ownership of the buffer and frees it on return. A null buffer gives "<null>", so a missing
// value shows up as a text mismatch instead of a crash. Size() sets the length, so the bytes need
// no terminator.
std::string Text(IOB_IBuffer* b) {
  std::unique_ptr<IOB_IBuffer> owned(b);
  return b ? std::string(reinterpret_cast<const char*>(b->Data()), b->Size()) : std::string("<null>");
}

// Sets access and modification time alike, so that the time checks rest on known values and not on
// when the test ran. The micro part must lie in 0..999999.
void Touch(const std::string& path, long seconds, long micro) {
  struct timeval times[2] = {{seconds, micro}, {seconds, micro}};
  ASSERT_EQ(utimes(path.c_str(), times), 0);
}

// Finds out by really writing an attribute, since support depends on the file system holding the
// temporary folder. The probe is removed again because tests expect the image to start without
// metadata and count its keys.
bool UserAttributesWork(const std::string& path) {
  if (setxattr(path.c_str(), "user.iobprobe", "x", 1, 0) != 0) return false;
  removexattr(path.c_str(), "user.iobprobe");
  return true;
}

}  // namespace

TEST_F(Metadata, KeysAreNormalised) {
  EXPECT_EQ(std::string(IOB_NormaliseMetadataKey(QX_TString("DIM_INFO")).ToUTF8()), "DIM_INFO");
  EXPECT_EQ(std::string(IOB_NormaliseMetadataKey(QX_TString("dim info")).ToUTF8()), "DIM_INFO");
  // Letters go to upper case, and both blanks and the digit become underscores: "IOB HiresRead 2"
  // ends in two of them, one for the blank and one for the 2. Keys that differ only in a digit
  // therefore collide.
  EXPECT_EQ(std::string(IOB_NormaliseMetadataKey(QX_TString("IOB HiresRead 2")).ToUTF8()), "IOB_HIRESREAD__");
  // An overlong key is cut and not refused: 300 characters come back as 256.
  EXPECT_EQ(IOB_NormaliseMetadataKey(QX_TString(std::string(300, 'k').c_str())).GetLength(), 256u);
  EXPECT_TRUE(IOB_NormaliseMetadataKey(QX_TString()).IsEmpty());
}

TEST_F(Metadata, StoreChoice) {
  for (const char* value : {"N", "no", "Off"}) {
    setenv("IOB_EMULATE_METADATA", value, 1);
    IOB_ResetMetadataChoiceForTesting();
    EXPECT_FALSE(IOB_UseMetadataEmulation()) << value;
  }
  // Emulation is the default, and only a whole "no" or "off" word turns it off. "NOPE" begins like
  // one and "0" looks like one, yet both leave it on, as does an empty value.
  for (const char* value : {"", "yes", "0", "NOPE"}) {
    setenv("IOB_EMULATE_METADATA", value, 1);
    IOB_ResetMetadataChoiceForTesting();
    EXPECT_TRUE(IOB_UseMetadataEmulation()) << value;
  }
  // Read once: a later change has no effect.
  setenv("IOB_EMULATE_METADATA", "OFF", 1);
  EXPECT_TRUE(IOB_UseMetadataEmulation());
}

TEST_F(Metadata, SideFileStore) {
  IOB_TMetadata none(url);
  // Without a side file, reads answer null and raise nothing. The extended-attribute store differs
  // here: there the same read throws.
  EXPECT_FALSE(none.HasMetadata());
  EXPECT_EQ(none.GetValue(QX_TString("DIM_INFO")), nullptr);
  EXPECT_EQ(none.GetObject(QX_TString("DIM_INFO")), nullptr);
  {
    IOB_TMetadata m(url);
    EXPECT_TRUE(m.SetValue(QX_TString("dim info"), 3, "abc"));
    struct stat st {};
    // Looked at while m is still alive, which shows that SetValue itself writes the folder and the
    // file and does not leave that to the destructor.
    ASSERT_EQ(stat(dir.File(".metadata").c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    ASSERT_EQ(stat(Side().c_str(), &st), 0);
  }
  // A second object has to get the value from disk. It also finds it under DIM_INFO although it
  // was written as "dim info".
  IOB_TMetadata again(url);
  EXPECT_EQ(Text(again.GetValue(QX_TString("DIM_INFO"))), "abc");
  EXPECT_EQ(again.ListKeys().GetCount(), 1u);
  EXPECT_FALSE(again.RemoveKey(QX_TString("OTHER")));
  EXPECT_FALSE(again.RemoveKey(QX_TString("DIM_INFO")));  // the last write was not this store's
  struct stat st {};
  // Removing the last key deletes the side file, while the folder around it stays.
  EXPECT_NE(stat(Side().c_str(), &st), 0);
  EXPECT_EQ(stat(dir.File(".metadata").c_str(), &st), 0);
  EXPECT_TRUE(g_logs.empty());

  IOB_TMetadata many(url);
  // Makes KA, KB and KC. Letters matter here: K0, K1 and K2 would all be normalised to "K_" and
  // leave a single entry.
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(many.SetValue(QX_TString::Format("K%c", 'A' + i), 1, "x"));
  EXPECT_TRUE(many.RemoveAll());
  EXPECT_FALSE(many.HasMetadata());
}

TEST_F(Metadata, AFailedWriteKeepsTheOldSideFile) {
  {
    IOB_TMetadata m(url);
    ASSERT_TRUE(m.SetValue(QX_TString("KEEP"), 4, "good"));
  }
  const std::string before = iobtest::ReadFile(Side());
  // A child process whose file size limit the new side file passes: its write fails.
  const pid_t child = fork();
  // Only the child runs under the limit, so the parent can still write its own files afterwards.
  // It reports through its exit status: 0 when SetValue returned false as expected, 1 when the
  // write went through.
  if (child == 0) {
    // Passing the file size limit raises SIGXFSZ, which ends the process by default. Ignored, the
    // write returns an error instead and the store gets to handle it.
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = {16, 16};
    setrlimit(RLIMIT_FSIZE, &limit);
    IOB_TMetadata m(url);
    const std::string big(4096, 'n');
    // The value of 4096 bytes is far beyond the limit of 16. _exit leaves without running
    // destructors or exit handlers; otherwise the child's copy of the fixture would delete the
    // temporary folder that the parent still needs.
    _exit(m.SetValue(QX_TString("KEEP"), static_cast<QX_TUInt32>(big.size()), big.data()) ? 1 : 0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The exit status has a meaning only if the child ended normally, so a child killed by a signal
  // stops the test here.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(iobtest::ReadFile(Side()), before);
  IOB_TMetadata m(url);
  EXPECT_EQ(Text(m.GetValue(QX_TString("KEEP"))), "good");
  // No temporary is left beside it.
  std::size_t entries = 0;
  // Adds 1 for each regular file, so a leftover temporary would raise the sum to 2.
  for (const auto& e : std::filesystem::directory_iterator(dir.File(".metadata"))) entries += e.is_regular_file();
  EXPECT_EQ(entries, 1u);
}

// A plain file where the metadata folder would be: a value cannot be written, and the log gives
// the real cause (ENOTDIR); the file in the folder's place is left as it was.
TEST_F(Metadata, AFileInTheFolderPlaceFailsTheWriteWithItsCause) {
  iobtest::WriteFile(dir.File(".metadata"), "not a folder");
  IOB_TMetadata m(url);
  EXPECT_FALSE(m.SetValue(QX_TString("K"), 3, "abc"));
  bool folder = false, write = false;
  for (const std::string& line : g_logs) {
    folder = folder || line.find("metadata folder creation") != std::string::npos;
    if (line.find("(file write) failed") != std::string::npos) {
      write = true;
      // Every failed-write line must carry ENOTDIR, not just one of them; other log lines may
      // appear in between.
      EXPECT_NE(line.find("Error code = " + std::to_string(ENOTDIR)), std::string::npos) << line;
    }
  }
  EXPECT_FALSE(folder);  // something exists under the name: no folder is made
  EXPECT_TRUE(write);
  EXPECT_EQ(iobtest::ReadFile(dir.File(".metadata")), "not a folder");
}

// A folder marked read-only is not written into, not even by the superuser: a value cannot be
// set (nothing raised), no side folder is made, and a read-only side folder takes no side file.
TEST_F(Metadata, AReadOnlyFolderTakesNoSideFile) {
  namespace fs = std::filesystem;
  const fs::perms write = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
  // Takes away all three write bits and keeps the read and search bits, so the image can still be
  // reached through the folder.
  fs::permissions(dir.path, write, fs::perm_options::remove);
  {
    IOB_TMetadata m(url);
    EXPECT_FALSE(m.SetValue(QX_TString("K"), 3, "abc"));
  }
  // Write permission has to return before the next part can create the side folder here.
  fs::permissions(dir.path, fs::perms::owner_write, fs::perm_options::add);
  EXPECT_FALSE(fs::exists(dir.File(".metadata")));
  bool logged = false;
  for (const std::string& line : g_logs)
    logged = logged || (line.find("(file write) failed") != std::string::npos &&
                        line.find("Error code = " + std::to_string(EACCES)) != std::string::npos);
  EXPECT_TRUE(logged);
  // A side folder that exists but is read-only.
  fs::create_directory(dir.File(".metadata"));
  fs::permissions(dir.File(".metadata"), write, fs::perm_options::remove);
  {
    IOB_TMetadata m(url);
    EXPECT_FALSE(m.SetValue(QX_TString("K"), 3, "abc"));
  }
  fs::permissions(dir.File(".metadata"), fs::perms::owner_write, fs::perm_options::add);
  EXPECT_TRUE(fs::is_empty(dir.File(".metadata")));
  // Writable again: the value is kept.
  IOB_TMetadata m(url);
  EXPECT_TRUE(m.SetValue(QX_TString("K"), 3, "abc"));
  EXPECT_TRUE(fs::exists(Side()));
}

TEST_F(Metadata, DamagedSideFilesGiveNoMetadataAndOneLogLine) {
  // The side files below are written by hand, and a plain file stream does not create missing
  // folders.
  std::filesystem::create_directories(dir.File(".metadata"));
  // A dictionary whose value is no byte block, a foreign class, truncated bytes, a huge length.
  QX_TDict wrongValue;
  wrongValue.Set("K", QX_TAny(QX_TInt32(1)));
  QX_TMemoryStream m1;
  QX_TDataStream d1(&m1);
  d1.PackObject(wrongValue);
  d1.Flush();
  QX_TMemoryStream m2;
  QX_TDataStream d2(&m2);
  d2.PackObject(QX_TFileInfo());
  d2.Flush();
  QX_TDict good;
  good.Set("K", QX_TAny(static_cast<const QX_IPackable&>(QX_TDataBlock("abcdef", 6))));
  QX_TMemoryStream m3;
  QX_TDataStream d3(&m3);
  d3.PackObject(good);
  d3.Flush();
  std::string huge(reinterpret_cast<const char*>(m3.GetData()), m3.GetSize());
  // The explicit count of 5 keeps the zero bytes in the pattern; a string built from the literal
  // alone would end at the first one.
  const std::size_t lengthAt = huge.find(std::string("\x07\x00\x00\x00\x06", 5));
  ASSERT_NE(lengthAt, std::string::npos);
  // Overwrites the first of the four length bytes, the most significant one: 00 00 00 06 becomes
  // 7F 00 00 06, which claims 2,130,706,438 bytes where six follow.
  huge[lengthAt + 1] = '\x7F';
  const std::string cases[] = {std::string(reinterpret_cast<const char*>(m1.GetData()), m1.GetSize()),
                               std::string(reinterpret_cast<const char*>(m2.GetData()), m2.GetSize()),
                               std::string(reinterpret_cast<const char*>(m3.GetData()), m3.GetSize() - 3), huge};
  for (const std::string& bytes : cases) {
    // Each case replaces the same side file and gets a new object and an emptied log, so g_logs[0]
    // is the first line this case caused.
    iobtest::WriteFile(Side(), bytes);
    g_logs.clear();
    IOB_TMetadata m(url);
    EXPECT_FALSE(m.HasMetadata());
    EXPECT_EQ(m.GetValue(QX_TString("K")), nullptr);
    ASSERT_GE(g_logs.size(), 1u);
    EXPECT_NE(g_logs[0].find("failed during unpacking"), std::string::npos) << g_logs[0];
  }
  // A side file of zero bytes counts as having no metadata and, unlike the damaged ones, leaves no
  // log line.
  iobtest::WriteFile(Side(), "");
  g_logs.clear();
  IOB_TMetadata empty(url);
  EXPECT_FALSE(empty.HasMetadata());
  EXPECT_TRUE(g_logs.empty());
}

TEST_F(Metadata, ObjectsAreRestrictedToRecordClasses) {
  IOB_TMetadata m(url);
  // The record nests an address and a list holding a ticket, so the class restriction has to admit
  // the inner objects as well as the outer array.
  QX_TArray record(3);
  record[0] = QX_TAny(QX_TUInt32(7));
  record[1] = QX_TAny(static_cast<const QX_IPackable&>(url));
  IOB_TImageTicket ticket;
  ticket.FillLevel = 1;
  ticket.File = url;
  QX_TList tickets;
  tickets.Append(QX_TAny(static_cast<const QX_IPackable&>(ticket)));
  record[2] = QX_TAny(static_cast<const QX_IPackable&>(tickets));
  ASSERT_TRUE(m.SetObject(QX_TString("FTD cache"), record));
  // Written as "FTD cache" and read as "ftd_cache"; both are normalised to FTD_CACHE.
  std::unique_ptr<QX_TObject> back(m.GetObject(QX_TString("ftd_cache")));
  ASSERT_NE(back, nullptr);
  EXPECT_TRUE(record.IsEqual(*static_cast<QX_IPackable*>(back->CastTo("QX_IPackable"))));
  // A record naming another registered class is refused.
  ASSERT_TRUE(m.SetObject(QX_TString("OTHER"), QX_TFileInfo()));
  // Writing accepts the object, and the refusal comes when it is read back. The delete frees the
  // object should the call return one after all.
  EXPECT_THROW(delete m.GetObject(QX_TString("OTHER")), QX_EPackingException);
  m.SetValue(QX_TString("RAW"), 3, "xyz");
  // Bytes that are no packed object come back as a raw buffer, while the array returns as an
  // array. The refused object still counts among the three entries and does not make GetAll throw.
  const QX_TDict all = m.GetAll();
  EXPECT_EQ(all.GetCount(), 3u);
  const auto* raw = static_cast<const IOB_TBuffer*>(all["RAW"].DynamicCast("IOB_TBuffer"));
  ASSERT_NE(raw, nullptr);
  EXPECT_EQ(raw->Size(), 3u);
  EXPECT_NE(all["FTD_CACHE"].DynamicCast("QX_TArray"), nullptr);
}

TEST_F(Metadata, Timestamps) {
  Touch(image, 1700000000, 250000);
  {
    IOB_TMetadata m(url);
    // The answers used below: 0 when the key has no entry, 1 when the file's time has changed
    // since the entry was made, 2 when it still matches.
    EXPECT_EQ(m.CheckTimestamp(QX_TString("DIM_INFO")), 0);
    EXPECT_TRUE(m.UpdateTimestamp(QX_TString("DIM_INFO")));
    EXPECT_EQ(m.CheckTimestamp(QX_TString("DIM_INFO")), 2);
    // Unlike the keys of the store, names inside the time record are compared as written, so the
    // lower-case spelling is unknown. "_FILE_" holds the file's own time and is not answered as a
    // key either.
    EXPECT_EQ(m.CheckTimestamp(QX_TString("dim_info")), 0);
    EXPECT_EQ(m.CheckTimestamp(QX_TString("_FILE_")), 0);
  }
  Touch(image, 1700000100, 0);
  {
    IOB_TMetadata m(url);
    EXPECT_EQ(m.CheckTimestamp(QX_TString("DIM_INFO")), 1);
    // Updating after the file changed moves the record to the new time. SECOND becomes valid,
    // while DIM_INFO keeps its entry but turns false, because it was stamped for the older file.
    EXPECT_TRUE(m.UpdateTimestamp(QX_TString("SECOND")));
    std::unique_ptr<QX_TDict> record(m.ListTimestamps());
    EXPECT_FALSE((*record)["DIM_INFO"].GetBool());
    EXPECT_TRUE((*record)["SECOND"].GetBool());
    EXPECT_EQ(static_cast<QX_TTime*>((*record)["_FILE_"].CastTo("QX_TTime"))->GetSeconds(), 1700000100u);
  }
  // A stored time without microseconds matches any time of that second; another fraction does not.
  const std::string second = dir.File("b.tif");
  iobtest::WriteFile(second, "b");
  const QX_TURL secondUrl = iobtest::FileURL(second);
  {
    Touch(second, 1700000200, 0);
    IOB_TMetadata m(secondUrl);
    EXPECT_TRUE(m.UpdateTimestamp(QX_TString("K")));
    Touch(second, 1700000200, 400000);
    EXPECT_EQ(m.CheckTimestamp(QX_TString("K")), 2);
    // The matching record answers the file's time with the fraction it now knows.
    std::unique_ptr<QX_TDict> record(m.ListTimestamps());
    const auto* time = static_cast<QX_TTime*>((*record)["_FILE_"].CastTo("QX_TTime"));
    EXPECT_EQ(time->GetSeconds(), 1700000200u);
    EXPECT_EQ(time->GetMicroseconds(), 400000u);
    EXPECT_TRUE((*record)["K"].GetBool());
  }
  {
    IOB_TMetadata m(secondUrl);
    // Drops the record made above, so that the next update stores a time with a fraction. .100000
    // against .250000 in the same second then counts as a change.
    m.RemoveAll();
    Touch(second, 1700000200, 100000);
    EXPECT_TRUE(m.UpdateTimestamp(QX_TString("K")));
    Touch(second, 1700000200, 250000);
    EXPECT_EQ(m.CheckTimestamp(QX_TString("K")), 1);
  }
  // A damaged record is replaced by a fresh one.
  IOB_TMetadata m(url);
  // TIMESTAMP is the key under which the time record itself is stored; two bytes that cannot be
  // unpacked stand in for damage.
  m.SetValue(QX_TString("TIMESTAMP"), 2, "??");
  std::unique_ptr<QX_TDict> fresh(m.ListTimestamps());
  EXPECT_EQ(fresh->GetCount(), 1u);
  EXPECT_TRUE(fresh->HasKey("_FILE_"));
}

namespace {
std::vector<std::string> g_traces;
void KeepTrace(const char* line) { g_traces.emplace_back(line); }
int AllTraces(uint32_t, uint32_t) { return 1; }
}  // namespace

// A file marked read-only takes no extended attribute (not even from the superuser): the
// store's opening for write fails with its trace, the value is not set and nothing is raised.
TEST_F(Metadata, AReadOnlyFileTakesNoAttribute) {
  if (!UserAttributesWork(image)) GTEST_SKIP() << "no user extended attributes on this file system";
  setenv("IOB_EMULATE_METADATA", "OFF", 1);
  IOB_ResetMetadataChoiceForTesting();
  std::filesystem::permissions(image, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
  // The current table is copied and just the two trace entries are replaced, so every other
  // callback goes on working during the test.
  const LWQ_TCallbacks old = LWQ_GetCallbacks();
  LWQ_TCallbacks traced = old;
  traced.trace_filter = &AllTraces;
  traced.trace = &KeepTrace;
  g_traces.clear();
  LWQ_SetCallbacks(&traced);
  // Starts as true so that a SetValue which throws or never assigns also fails the check below.
  bool set = true;
  EXPECT_NO_THROW({
    IOB_TMetadata m(url);
    set = m.SetValue(QX_TString("K"), 3, "abc");
  });
  LWQ_SetCallbacks(&old);
  std::filesystem::permissions(image, std::filesystem::perms::owner_write, std::filesystem::perm_options::add);
  EXPECT_FALSE(set);
  char value[8] = {};
  EXPECT_LT(getxattr(image.c_str(), "user.K", value, sizeof value), 0);
  bool traced_ = false;
  for (const std::string& line : g_traces) {
    traced_ =
        traced_ || line.find("IOB_TEA::IOB_TEA() Cannot open file for write (" + image + "): ") != std::string::npos;
    // That line is the refused reopen's only one: the file system's own refusal is another case.
    EXPECT_EQ(line.find("Trying to write to RO file"), std::string::npos) << line;
  }
  EXPECT_TRUE(traced_);
}

TEST_F(Metadata, ExtendedAttributeStore) {
  if (!UserAttributesWork(image)) GTEST_SKIP() << "no user extended attributes on this file system";
  setenv("IOB_EMULATE_METADATA", "OFF", 1);
  IOB_ResetMetadataChoiceForTesting();
  IOB_TMetadata m(url);
  EXPECT_FALSE(m.HasMetadata());
  // Reading a missing value raises in this store, where the side-file store returns null.
  EXPECT_THROW(m.GetValue(QX_TString("DIM_INFO")), IOB_EMetadataFileDoesNotExist);
  EXPECT_TRUE(m.SetValue(QX_TString("TIMESTAMP"), 20, "01234567890123456789"));
  char value[32] = {};
  // The attribute's name is "user." followed by the normalised key, and its value is the 20 bytes
  // as given, with nothing added.
  EXPECT_EQ(getxattr(image.c_str(), "user.TIMESTAMP", value, sizeof value), 20);
  IOB_TEA direct(url);
  direct.Reload();
  EXPECT_EQ(Text(direct.GetValue(QX_TString("timestamp"))), "01234567890123456789");
  EXPECT_TRUE(m.SetValue(QX_TString("SECOND"), 1, "2"));
  EXPECT_EQ(m.ListKeys().GetCount(), 2u);
  // One byte over the limit. The refused value leaves no key behind, which is why two keys are
  // still listed further down.
  std::string big(IOB_TEA::kMaxValue + 1, 'b');
  EXPECT_FALSE(m.SetValue(QX_TString("BIG"), static_cast<QX_TUInt32>(big.size()), big.data()));
  IOB_TEA remover(url);
  remover.Reload();
  EXPECT_TRUE(remover.RemoveKey(QX_TString("SECOND")));
  EXPECT_EQ(remover.ListKeys().GetCount(), 2u);  // the list read before the removal
  remover.Reload();
  EXPECT_EQ(remover.ListKeys().GetCount(), 1u);
  EXPECT_FALSE(remover.SetValue(QX_TString(), 1, "x"));
  EXPECT_THROW(IOB_TMetadata(iobtest::FileURL(dir.File("missing.tif"))), IOB_EMetadataFileDoesNotExist);
}

// Moving or archiving a file only logs the three names: the side file stays where it was.
TEST_F(Metadata, ArchivingAFileLeavesItsSideFile) {
  {
    IOB_TMetadata m(url);
    ASSERT_TRUE(m.SetValue(QX_TString("K"), 3, "abc"));
  }
  g_logs.clear();
  IOB_TFileMetadata store(url);
  const QX_TURL to = iobtest::FileURL(dir.File("archive.tif"));
  store.PostSetArchiveData(url, to);
  // The three lines are indexed below, so a different count has to stop the test first.
  ASSERT_EQ(g_logs.size(), 3u);
  EXPECT_NE(g_logs[0].find("IOB_TFileMetadata::PostSetArchiveData - from=" + std::string(url.GetText().ToUTF8())),
            std::string::npos)
      << g_logs[0];
  EXPECT_NE(g_logs[1].find("IOB_TFileMetadata::PostSetArchiveData - to=" + std::string(to.GetText().ToUTF8())),
            std::string::npos)
      << g_logs[1];
  EXPECT_NE(g_logs[2].find("IOB_TFileMetadata::PostSetArchiveData - metafile="), std::string::npos) << g_logs[2];
  EXPECT_NE(g_logs[2].find(".metadata/.a.tif.info"), std::string::npos) << g_logs[2];
  EXPECT_EQ(iobtest::ReadFile(Side()).empty(), false);
  struct stat st {};
  EXPECT_NE(stat(dir.File(".metadata/.archive.tif.info").c_str(), &st), 0);
}
