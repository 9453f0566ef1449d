// Volumes, local shares and network mounts (os_volume.cpp).
#include <gtest/gtest.h>

#include <platform/os/os.h>

#include "os_test_support.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST_F(OsTest, VolumeOfAFolder) {
  qxos::VolumeInfo v;
  ASSERT_TRUE(qxos::GetVolumeInfo(dir_, v));
  EXPECT_NE(v.kind, qxos::kVolumeUnknown);
  EXPECT_FALSE(v.fileSystem.empty());
  EXPECT_FALSE(v.mountPoint.empty());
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
  const bool ok = qxos::GetVolumeInfo(dir_, v);
  unsetenv("QX_MOUNTINFO_FILE");
  ASSERT_TRUE(ok);
  EXPECT_FALSE(v.fileSystem.empty());
  // Inside a chroot the table holds only mounts below the new root (here: a /proc of another
  // device); the answer is the same.
  const std::string chroot = dir_ + "/mountinfo-chroot";
  const std::string table = "22 1 4095:99999 / /proc rw,relatime - proc proc rw\n";
  ASSERT_TRUE(qxos::WriteFileAtomically(chroot, table.data(), table.size()));
  setenv("QX_MOUNTINFO_FILE", chroot.c_str(), 1);
  qxos::VolumeInfo inChroot;
  const bool okInChroot = qxos::GetVolumeInfo(dir_, inChroot);
  unsetenv("QX_MOUNTINFO_FILE");
  ASSERT_TRUE(okInChroot);
  EXPECT_EQ(inChroot.fileSystem, v.fileSystem);
  EXPECT_EQ(inChroot.mountPoint, v.mountPoint);
  for (const char* known : {"ext4", "tmpfs", "overlay", "xfs", "btrfs"})
    if (fromTable.fileSystem == known) {
      EXPECT_EQ(v.fileSystem, fromTable.fileSystem);
    }
  ASSERT_FALSE(v.mountPoint.empty());
  EXPECT_EQ(dir_.compare(0, v.mountPoint.size(), v.mountPoint), 0) << v.mountPoint;
  EXPECT_EQ(v.device, "");
  EXPECT_GT(v.totalBytes, 0u);
  // The device root: on the folder's device, and its parent (if any) on another one.
  struct stat folder {
  }, root{}, parent{};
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
  std::string text = "# shares\npublic\t/srv/public\nbroken line\ndocs\t/home/docs\n";
  ASSERT_TRUE(qxos::WriteFileAtomically(table, text.data(), text.size()));
  setenv("QX_SHARES_FILE", table.c_str(), 1);
  auto shares = qxos::LocalShares();
  unsetenv("QX_SHARES_FILE");
  ASSERT_EQ(shares.size(), 2u);
  EXPECT_EQ(shares[0].name, "public");
  EXPECT_EQ(shares[1].path, "/home/docs");
}

}  // namespace

namespace {

TEST(OsVolume, NetworkMountsFromTheMountTable) {
  const std::string table =
      "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
      "40 22 0:50 / /mnt/work rw,relatime - cifs //FileServer/Work\\040Area rw\n"
      "41 22 0:51 / /mnt/nfs rw - nfs4 store:/exports/images/ rw\n"
      "42 22 0:52 / /mnt/bad rw - cifs nonsense rw\n";
  auto mounts = qxos::ParseNetworkMounts(table);
  ASSERT_EQ(mounts.size(), 2u);
  EXPECT_EQ(mounts[0].server, "FileServer");
  EXPECT_EQ(mounts[0].share, "Work Area");
  EXPECT_EQ(mounts[0].mountPoint, "/mnt/work");
  EXPECT_EQ(mounts[1].server, "store");
  EXPECT_EQ(mounts[1].share, "exports/images");
}

}  // namespace
