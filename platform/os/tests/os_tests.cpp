/*
 * Exercises the operating-system layer against the real system: files, folders, volumes, shares,
 * users, time zones, child processes, modules, named locks, shared memory and the registry store.
 * Tests that need files run in the fixture, which makes a new scratch folder before the test body
 * and removes the tree after it. Several tests steer the layer through environment variables,
 * which belong to the whole process, so a variable is set just before the calls that read it.
 * Where the error code matters, LastError is read right after the failing call.
 */
#include <gtest/gtest.h>

#include <platform/os/os.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// A scratch folder per test, removed afterwards.
class OsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qxos::MakeDirectories(QX_TEST_TMP_DIR);
    std::string templ = std::string(QX_TEST_TMP_DIR) + "/osXXXXXX";
    // mkdtemp replaces the six X characters in the string's own buffer; templ therefore holds the
    // real folder name afterwards, and a copy of it goes to dir_.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
  }
  void TearDown() override { qxos::RemoveTree(dir_); }
  std::string dir_;
};

TEST_F(OsTest, FilesAndFolders) {
  std::string file = dir_ + "/a.txt";
  ASSERT_TRUE(qxos::WriteFileAtomically(file, "hello", 5));
  qxos::FileStat st;
  ASSERT_TRUE(qxos::StatPath(file, st));
  EXPECT_TRUE(st.isRegular);
  EXPECT_EQ(st.size, 5u);
  EXPECT_GT(st.modificationTime, 0);
  std::string text;
  ASSERT_TRUE(qxos::ReadWholeFile(file, text, 5));
  EXPECT_EQ(text, "hello");
  // A limit of 4 against 5 bytes fails, and the text that held hello from the read before comes
  // back empty instead of cut.
  EXPECT_FALSE(qxos::ReadWholeFile(file, text, 4));
  EXPECT_EQ(qxos::LastError(), EFBIG);
  EXPECT_EQ(text, "");

  // Replacing keeps no temporary beside the target.
  ASSERT_TRUE(qxos::WriteFileAtomically(file, "bye", 3));
  ASSERT_TRUE(qxos::MakeDirectories(dir_ + "/x/y/z"));
  EXPECT_FALSE(qxos::MakeDirectory(dir_ + "/p/q"));  // one level only
  std::vector<qxos::DirEntry> entries;
  ASSERT_TRUE(qxos::ListDirectory(dir_, entries));
  // The fixed positions hold because the entries come sorted by name, a.txt before x. The folders
  // y and z below x are not listed.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "a.txt");
  EXPECT_FALSE(entries[0].isDirectory);
  EXPECT_EQ(entries[1].name, "x");
  EXPECT_TRUE(entries[1].isDirectory);

  EXPECT_TRUE(qxos::RenamePath(file, dir_ + "/x/b.txt"));
  EXPECT_FALSE(qxos::PathExists(file));
  EXPECT_FALSE(qxos::RemoveDirectory(dir_ + "/x"));  // not empty
  EXPECT_TRUE(qxos::RemoveTree(dir_ + "/x"));
  EXPECT_FALSE(qxos::PathExists(dir_ + "/x"));
  EXPECT_FALSE(qxos::StatPath(dir_ + "/missing", st));
  EXPECT_EQ(qxos::LastError(), ENOENT);
  EXPECT_FALSE(qxos::ErrorText(ENOENT).empty());
  EXPECT_EQ(qxos::ErrorText(0), "");
}

// The limit also holds for files that announce no size, and folders are refused.
TEST_F(OsTest, ReadWholeFileLimits) {
  std::string text;
  // Files in /proc report a size of 0, so the limit has to count the bytes really read.
  ASSERT_TRUE(qxos::ReadWholeFile("/proc/self/status", text, 1u << 20));
  EXPECT_NE(text.find("Pid:"), std::string::npos);
  EXPECT_FALSE(qxos::ReadWholeFile("/proc/self/status", text, 16));
  EXPECT_EQ(qxos::LastError(), EFBIG);
  EXPECT_FALSE(qxos::ReadWholeFile(dir_, text, 1u << 20));
  EXPECT_EQ(qxos::LastError(), EISDIR);
  // /dev/zero never ends; the refusal goes by the kind of file (EINVAL) and not by the limit
  // (EFBIG).
  EXPECT_FALSE(qxos::ReadWholeFile("/dev/zero", text, 1u << 20));
  EXPECT_EQ(qxos::LastError(), EINVAL);
  EXPECT_FALSE(qxos::ReadWholeFile(dir_ + "/missing", text, 1u << 20));
  EXPECT_EQ(qxos::LastError(), ENOENT);
  ASSERT_TRUE(qxos::WriteFileAtomically(dir_ + "/empty", "", 0));
  // A limit of 0 still admits a file of 0 bytes: the limit itself is allowed, one byte more is
  // not.
  EXPECT_TRUE(qxos::ReadWholeFile(dir_ + "/empty", text, 0));
  EXPECT_EQ(text, "");
}

// Links are followed to tell files from folders; a dangling link is neither.
TEST_F(OsTest, ListDirectoryKinds) {
  ASSERT_TRUE(qxos::WriteFileAtomically(dir_ + "/file", "x", 1));
  ASSERT_TRUE(qxos::MakeDirectory(dir_ + "/sub"));
  ASSERT_EQ(::symlink("file", (dir_ + "/to-file").c_str()), 0);
  ASSERT_EQ(::symlink("sub", (dir_ + "/to-sub").c_str()), 0);
  ASSERT_EQ(::symlink("none", (dir_ + "/dangling").c_str()), 0);
  std::vector<qxos::DirEntry> entries;
  ASSERT_TRUE(qxos::ListDirectory(dir_, entries));
  struct Row {
    const char* name;
    bool dir, reg;
  } rows[] = {{"dangling", false, false}, {"file", false, true}, {"sub", true, false},
              {"to-file", false, true},   {"to-sub", true, false}};
  ASSERT_EQ(entries.size(), std::size(rows));
  for (std::size_t i = 0; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].name, rows[i].name);
    EXPECT_EQ(entries[i].isDirectory, rows[i].dir) << rows[i].name;
    EXPECT_EQ(entries[i].isRegular, rows[i].reg) << rows[i].name;
  }
  EXPECT_FALSE(qxos::ListDirectory(dir_ + "/file", entries));
  EXPECT_EQ(qxos::LastError(), ENOTDIR);
  EXPECT_TRUE(entries.empty());
}

TEST(OsPaths, AbsoluteAndFolder) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {{"/a/b/../c", "/a/c"}, {"/a/./b//c/", "/a/b/c/"}, {"/..", "/"}, {"/", "/"}};
  // The path is resolved as text: in /a/b/../c the .. drops b, at the root it has nothing to drop,
  // and a trailing slash stays.
  for (const Case& c : cases) EXPECT_EQ(qxos::AbsolutePath(c.in), c.out) << c.in;
  EXPECT_EQ(qxos::AbsolutePath("rel"), qxos::CurrentDirectory() + "/rel");
  EXPECT_EQ(qxos::FolderOf("/a/b/c"), "/a/b");
  EXPECT_EQ(qxos::FolderOf("/a"), "/");
  EXPECT_EQ(qxos::FolderOf("a"), "");
}

TEST(OsFolders, FromEnvironment) {
  // The three sources are tried in turn, so each variable is unset before the next one is expected
  // to decide: with XDG_DATA_HOME at /data the answer is /data/quor, and after that HOME gives its
  // .local/share/quor.
  setenv("QX_COMMON_DOCUMENTS", "/srv/docs", 1);
  EXPECT_EQ(qxos::CommonDocumentsFolder(), "/srv/docs");
  unsetenv("QX_COMMON_DOCUMENTS");
  setenv("XDG_DATA_HOME", "/data", 1);
  EXPECT_EQ(qxos::CommonDocumentsFolder(), "/data/quor");
  unsetenv("XDG_DATA_HOME");
  setenv("HOME", "/home/someone", 1);
  EXPECT_EQ(qxos::CommonDocumentsFolder(), "/home/someone/.local/share/quor");
  EXPECT_EQ(qxos::ConfigFolder(), "/home/someone/.config");
}

TEST_F(OsTest, VolumeOfAFolder) {
  qxos::VolumeInfo v;
  ASSERT_TRUE(qxos::GetVolumeInfo(dir_, v));
  EXPECT_NE(v.kind, qxos::kVolumeUnknown);
  EXPECT_FALSE(v.fileSystem.empty());
  EXPECT_FALSE(v.mountPoint.empty());
  // The mount point must be a prefix of the folder's path; the root / passes with its one
  // character.
  EXPECT_EQ(dir_.compare(0, v.mountPoint.size(), v.mountPoint), 0) << v.mountPoint;
  EXPECT_GT(v.totalBytes, 0u);
  EXPECT_FALSE(qxos::GetVolumeInfo(dir_ + "/missing", v));
}

// Without an entry of the mount table for the folder (a chroot, no /proc), the volume is answered
// from statfs: the type named from its magic number, the folder's device root as mount point.
TEST_F(OsTest, VolumeOfAFolderWithoutMountTable) {
  qxos::VolumeInfo fromTable;
  ASSERT_TRUE(qxos::GetVolumeInfo(dir_, fromTable));
  const std::string empty = dir_ + "/mountinfo";
  ASSERT_TRUE(qxos::WriteFileAtomically(empty, "", 0));
  setenv("QX_MOUNTINFO_FILE", empty.c_str(), 1);
  qxos::VolumeInfo v;
  // The result is kept and the variable unset before the assertion, since a failing ASSERT leaves
  // the test at once and would leave the override to the tests after it.
  const bool ok = qxos::GetVolumeInfo(dir_, v);
  unsetenv("QX_MOUNTINFO_FILE");
  ASSERT_TRUE(ok);
  EXPECT_FALSE(v.fileSystem.empty());
  // The two names are compared just for these types; for another type the test asks only that a
  // name is there.
  for (const char* known : {"ext4", "tmpfs", "overlay", "xfs", "btrfs"})
    if (fromTable.fileSystem == known) {
      EXPECT_EQ(v.fileSystem, fromTable.fileSystem);
    }
  ASSERT_FALSE(v.mountPoint.empty());
  EXPECT_EQ(dir_.compare(0, v.mountPoint.size(), v.mountPoint), 0) << v.mountPoint;
  EXPECT_EQ(v.device, "");
  EXPECT_GT(v.totalBytes, 0u);
  // The device root: on the folder's device, and its parent (if any) on another one.
  struct stat folder {}, root {}, parent {};
  ASSERT_EQ(::stat(dir_.c_str(), &folder), 0);
  ASSERT_EQ(::stat(v.mountPoint.c_str(), &root), 0);
  EXPECT_EQ(root.st_dev, folder.st_dev);
  if (v.mountPoint != "/") {
    ASSERT_EQ(::stat(qxos::FolderOf(v.mountPoint).c_str(), &parent), 0);
    EXPECT_NE(parent.st_dev, folder.st_dev);
  }
}

TEST_F(OsTest, LocalShares) {
  std::string table = dir_ + "/shares";
  // Of the four lines two count: the comment and the line without a tab give no share.
  std::string text = "# shares\npublic\t/srv/public\nbroken line\ndocs\t/home/docs\n";
  ASSERT_TRUE(qxos::WriteFileAtomically(table, text.data(), text.size()));
  setenv("QX_SHARES_FILE", table.c_str(), 1);
  auto shares = qxos::LocalShares();
  unsetenv("QX_SHARES_FILE");
  ASSERT_EQ(shares.size(), 2u);
  EXPECT_EQ(shares[0].name, "public");
  EXPECT_EQ(shares[1].path, "/home/docs");
}

TEST(OsSystem, HostUserMachine) {
  EXPECT_FALSE(qxos::HostName().empty());
  qxos::UserInfo u;
  ASSERT_TRUE(qxos::CurrentUser(u));
  EXPECT_FALSE(u.name.empty());
  qxos::UserInfo again;
  ASSERT_TRUE(qxos::LookupUser(u.name, again));
  EXPECT_EQ(again.uid, u.uid);
  EXPECT_FALSE(qxos::LookupUser("no-such-user-qx", again));
  std::string id = qxos::MachineId();
  EXPECT_TRUE(id.empty() || id.size() == 32u);
  std::uint64_t a = qxos::MonotonicMillis();
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(qxos::MonotonicMillis(), a + 4);
}

TEST(OsTime, DaylightSavingChange) {
  setenv("TZ", "Europe/Berlin", 1);
  qxos::ResetTimeZone();
  // 2024-03-31 00:59:59 UTC is 01:59:59 CET; one second later it is 03:00:00 CEST.
  std::tm utc{};
  // tm counts years from 1900 and months from 0, so 124 and 2 are March 2024.
  utc.tm_year = 124;
  utc.tm_mon = 2;
  utc.tm_mday = 31;
  utc.tm_hour = 0;
  utc.tm_min = 59;
  utc.tm_sec = 59;
  std::int64_t t = qxos::BrokenToUtc(utc);
  qxos::LocalTime before, after;
  ASSERT_TRUE(qxos::UtcToLocal(t, before));
  ASSERT_TRUE(qxos::UtcToLocal(t + 1, after));
  EXPECT_EQ(before.fields.tm_hour, 1);
  EXPECT_FALSE(before.daylightSaving);
  EXPECT_EQ(before.utcOffsetSeconds, 3600);
  EXPECT_EQ(after.fields.tm_hour, 3);
  EXPECT_TRUE(after.daylightSaving);
  EXPECT_EQ(after.utcOffsetSeconds, 7200);
  std::int64_t back = 0;
  // -1 leaves open whether daylight saving holds. 03:00:00 is unique on that day, because the
  // clock skips the hour from 02:00, so the answer can be exact.
  ASSERT_TRUE(qxos::LocalToUtc(after.fields, -1, back));
  EXPECT_EQ(back, t + 1);
  unsetenv("TZ");
  qxos::ResetTimeZone();
}

TEST(OsProcess, PipesAndExitCodes) {
  qxos::Process p;
  qxos::ProcessOptions o;
  o.argv = {"cat"};
  o.pipeStdin = o.pipeStdout = true;
  ASSERT_TRUE(p.Start(o));
  EXPECT_TRUE(p.IsRunning());
  ASSERT_TRUE(p.WriteStdin("ping\n", 5));
  // cat ends when its input ends; without closing stdin here the read loop below would wait for
  // ever.
  p.CloseStdin();
  char buffer[64];
  std::string got;
  long n;
  while ((n = p.ReadStdout(buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
  EXPECT_EQ(got, "ping\n");
  int code = -1;
  ASSERT_TRUE(p.Wait(-1, code));
  EXPECT_EQ(code, 0);

  qxos::Process q;
  o = {};
  o.argv = {"/bin/sh", "-c", "echo oops >&2; exit 7"};
  o.pipeStderr = true;
  ASSERT_TRUE(q.Start(o));
  n = q.ReadStderr(buffer, sizeof buffer);
  EXPECT_EQ(std::string(buffer, static_cast<std::size_t>(n > 0 ? n : 0)), "oops\n");
  ASSERT_TRUE(q.Wait(5000, code));
  EXPECT_EQ(code, 7);

  qxos::Process s;
  o = {};
  o.argv = {"sleep", "30"};
  ASSERT_TRUE(s.Start(o));
  // A timeout leaves the child running and the object usable: it is terminated and waited for
  // again below.
  EXPECT_FALSE(s.Wait(20, code));
  EXPECT_EQ(qxos::LastError(), ETIMEDOUT);
  ASSERT_TRUE(s.Terminate(true));
  ASSERT_TRUE(s.Wait(5000, code));
  // A child ended by signal 9 (SIGKILL) reports 128 + 9 = 137, as a shell does.
  EXPECT_EQ(code, 128 + 9);

  qxos::Process missing;
  o = {};
  o.argv = {"/no/such/program"};
  EXPECT_FALSE(missing.Start(o));
  EXPECT_EQ(qxos::LastError(), ENOENT);
}

TEST(OsProcess, WorkingDirectoryAndEnvironment) {
  qxos::Process p;
  qxos::ProcessOptions o;
  o.argv = {"/bin/sh", "-c", "pwd; echo $QXVAR"};
  o.workingDirectory = "/";
  o.environment = {"QXVAR=value"};
  o.pipeStdout = true;
  ASSERT_TRUE(p.Start(o));
  std::string got;
  char buffer[64];
  long n;
  while ((n = p.ReadStdout(buffer, sizeof buffer)) > 0) got.append(buffer, static_cast<std::size_t>(n));
  int code = -1;
  ASSERT_TRUE(p.Wait(-1, code));
  EXPECT_EQ(got, "/\nvalue\n");
}

TEST(OsModule, LoadByPath) {
  std::string error;
  // The address of a function names the loaded module that holds it; strlen gives a library that
  // is surely present, without a fixed path.
  std::string libm = qxos::ModulePathOf(reinterpret_cast<const void*>(&strlen));
  ASSERT_FALSE(libm.empty());
  void* h = qxos::LoadModule(libm, error);
  ASSERT_NE(h, nullptr) << error;
  EXPECT_NE(qxos::ModuleSymbol(h, "strlen"), nullptr);
  EXPECT_EQ(qxos::ModuleSymbol(h, "no_such_symbol_qx"), nullptr);
  EXPECT_TRUE(qxos::UnloadModule(h));
  EXPECT_EQ(qxos::LoadModule("/no/such/module.so", error), nullptr);
  EXPECT_FALSE(error.empty());
}

TEST_F(OsTest, NamedLockAndSharedMemory) {
  // The unique scratch folder in the name keeps runs side by side from sharing a lock or a memory
  // block.
  std::string name = "test-" + dir_;
  qxos::NamedLock a, b;
  ASSERT_TRUE(a.Open(name));
  ASSERT_TRUE(b.Open(name));
  ASSERT_TRUE(a.Lock());
  // Two objects in one process exclude each other, so the lock is held per object and not per
  // process.
  EXPECT_FALSE(b.TryLock());
  ASSERT_TRUE(a.Unlock());
  EXPECT_TRUE(b.TryLock());
  EXPECT_TRUE(b.Unlock());

  bool created = false;
  qxos::SharedMemory m1, m2;
  ASSERT_TRUE(m1.Open(name, 4096, created));
  EXPECT_TRUE(created);
  // 7 bytes: six letters and the closing zero that EXPECT_STREQ needs.
  std::memcpy(m1.Data(), "shared", 7);
  ASSERT_TRUE(m2.Open(name, 4096, created));
  EXPECT_FALSE(created);
  EXPECT_STREQ(static_cast<const char*>(m2.Data()), "shared");
  EXPECT_TRUE(qxos::SharedMemory::Remove(name));
}

TEST_F(OsTest, Registry) {
  setenv("QX_REGISTRY_FILE", (dir_ + "/conf/registry").c_str(), 1);
  qxos::RegistryValue v{qxos::kRegString, "C:\\Program Files\tx\n%"};
  ASSERT_TRUE(qxos::RegistrySet("HKEY_CURRENT_USER\\Software\\Quor\\Settings", "Path", v));
  // The length is given because the data has zero bytes; without it the string would end after the
  // first byte.
  qxos::RegistryValue d{qxos::kRegDword, std::string("\x01\x00\x00\x00", 4)};
  ASSERT_TRUE(qxos::RegistrySet("HKEY_CURRENT_USER\\Software\\Quor\\Settings", "Count", d));
  qxos::RegistryValue got;
  // Key and value names are matched without regard to case, and a backslash at the end of the key
  // is ignored.
  ASSERT_TRUE(qxos::RegistryGet("hkey_current_user\\software\\quor\\settings\\", "PATH", got));
  EXPECT_EQ(got.type, qxos::kRegString);
  EXPECT_EQ(got.data, v.data);
  ASSERT_TRUE(qxos::RegistryGet("HKEY_CURRENT_USER\\Software\\Quor\\Settings", "Count", got));
  EXPECT_EQ(got.data, d.data);
  EXPECT_EQ(qxos::RegistrySubKeys("HKEY_CURRENT_USER\\Software"), std::vector<std::string>{"Quor"});
  EXPECT_EQ(qxos::RegistryValueNames("HKEY_CURRENT_USER\\Software\\Quor\\Settings"),
            (std::vector<std::string>{"Count", "Path"}));
  EXPECT_FALSE(qxos::RegistryGet("HKEY_CURRENT_USER\\Software\\Quor\\Settings", "Missing", got));
  // With an empty value name the key itself goes, together with the Settings key below it.
  ASSERT_TRUE(qxos::RegistryDelete("HKEY_CURRENT_USER\\Software\\Quor", ""));
  EXPECT_FALSE(qxos::RegistryGet("HKEY_CURRENT_USER\\Software\\Quor\\Settings", "Path", got));
  unsetenv("QX_REGISTRY_FILE");
}

}  // namespace

namespace {

TEST(OsModule, TestModuleEntries) {
  std::string error;
  void* h = qxos::LoadModule(QX_TEST_MODULE_PATH, error);
  ASSERT_NE(h, nullptr) << error;
  auto answer = reinterpret_cast<int (*)()>(qxos::ModuleSymbol(h, "qx_test_module_answer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  // Asked before UnloadModule, because the address of the entry means nothing once its module is
  // gone.
  EXPECT_EQ(qxos::ModulePathOf(reinterpret_cast<const void*>(answer)), QX_TEST_MODULE_PATH);
  EXPECT_TRUE(qxos::UnloadModule(h));
}

}  // namespace

namespace {

TEST(OsVolume, NetworkMountsFromTheMountTable) {
  const std::string table =
      "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "40 22 0:50 / /mnt/work rw,relatime - cifs //FileServer/Work\\040Area rw\n"
      "41 22 0:51 / /mnt/nfs rw - nfs4 store:/exports/images/ rw\n"
      "42 22 0:52 / /mnt/bad rw - cifs nonsense rw\n";
  // The ext4 line is no network mount and nonsense names no server and share, so two of the four
  // lines remain. The octal escape 040 in a mount table stands for a space. For NFS the server
  // ends at the colon, and the outer slashes of the path are dropped.
  auto mounts = qxos::ParseNetworkMounts(table);
  ASSERT_EQ(mounts.size(), 2u);
  EXPECT_EQ(mounts[0].server, "FileServer");
  EXPECT_EQ(mounts[0].share, "Work Area");
  EXPECT_EQ(mounts[0].mountPoint, "/mnt/work");
  EXPECT_EQ(mounts[1].server, "store");
  EXPECT_EQ(mounts[1].share, "exports/images");
}

}  // namespace
