// Volumes (the mounted file system that holds a path) and the local share table.
#include "platform/os/os.h"

#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <climits>
#include <cstdlib>
#include <cerrno>
#include <fstream>
#include <sstream>

namespace qxos {
namespace {

// mountinfo escapes blanks, tabs, line ends and backslashes as \ooo.
std::string Unescape(const std::string& s) {
  std::string out;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '3' && s[i + 2] >= '0' && s[i + 2] <= '7' &&
        s[i + 3] >= '0' && s[i + 3] <= '7') {
      out.push_back(static_cast<char>((s[i + 1] - '0') * 64 + (s[i + 2] - '0') * 8 + (s[i + 3] - '0')));
      i += 3;
    } else {
      out.push_back(s[i]);
    }
  }
  return out;
}

bool IsRemoteType(const std::string& t) {
  static const char* const kRemote[] = {"nfs", "nfs4", "cifs", "smb3",      "smbfs",          "fuse.sshfs", "sshfs",
                                        "9p",  "afs",  "ceph", "glusterfs", "fuse.glusterfs", "davfs"};
  for (const char* r : kRemote)
    if (t == r) return true;
  return false;
}

// One line of the mount table (mountinfo format), the fields the volume functions use.
struct MountLine {
  std::string devno, mountPoint, type, source;  // mountPoint and source unescaped
};

bool ParseMountLine(const std::string& line, MountLine& out) {
  std::istringstream fields(line);
  std::string id, parent, root, mountPoint, word, source;
  if (!(fields >> id >> parent >> out.devno >> root >> mountPoint)) return false;
  while (fields >> word && word != "-") {
  }
  fields >> out.type >> source;
  out.mountPoint = Unescape(mountPoint);
  out.source = Unescape(source);
  return true;
}

// The text of the mount table: $QX_MOUNTINFO_FILE, else /proc/self/mountinfo; "" when unreadable.
std::string MountTableText() {
  const char* file = std::getenv("QX_MOUNTINFO_FILE");
  std::string text;
  if (!ReadWholeFile(file && *file ? file : "/proc/self/mountinfo", text, 16u << 20)) text.clear();
  return text;
}

// The usual name of a file-system type from the magic number statfs reports; "unknown" when the
// number is not one of the common ones.
std::string FileSystemName(unsigned long magic) {
  static const struct {
    unsigned long magic;
    const char* name;
  } kNames[] = {
      {EXT4_SUPER_MAGIC, "ext4"},  // also ext2 and ext3, which share the number
      {TMPFS_MAGIC, "tmpfs"},
      {OVERLAYFS_SUPER_MAGIC, "overlay"},
      {XFS_SUPER_MAGIC, "xfs"},
      {BTRFS_SUPER_MAGIC, "btrfs"},
      {NFS_SUPER_MAGIC, "nfs"},
      {SMB_SUPER_MAGIC, "smbfs"},
      {0xFF534D42ul, "cifs"},
      {0xFE534D42ul, "smb3"},
      {V9FS_MAGIC, "9p"},
      {CEPH_SUPER_MAGIC, "ceph"},
      {0x2FC12FC1ul, "zfs"},
      {F2FS_SUPER_MAGIC, "f2fs"},
      {0x65735546ul, "fuse"},
      {MSDOS_SUPER_MAGIC, "vfat"},
      {EXFAT_SUPER_MAGIC, "exfat"},
      {0x5346544Eul, "ntfs"},
      {ISOFS_SUPER_MAGIC, "iso9660"},
      {SQUASHFS_MAGIC, "squashfs"},
      {RAMFS_MAGIC, "ramfs"},
      {PROC_SUPER_MAGIC, "proc"},
      {SYSFS_MAGIC, "sysfs"},
  };
  for (const auto& n : kNames)
    if (n.magic == magic) return n.name;
  return "unknown";
}

// The topmost ancestor of an absolute, resolved path that lies on the given device.
std::string DeviceRoot(const std::string& real, dev_t device) {
  std::string root = real;
  while (root.size() > 1) {
    std::string parent = FolderOf(root);
    struct stat st {};
    if (parent.empty() || stat(parent.c_str(), &st) != 0 || st.st_dev != device) break;
    root = parent;
  }
  return root;
}

std::string ReadFirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// The label of a block device, from the /dev/disk/by-label links.
std::string LabelOfDevice(const std::string& device) {
  std::vector<DirEntry> labels;
  if (device.empty() || !ListDirectory("/dev/disk/by-label", labels)) return {};
  char target[PATH_MAX];
  if (!realpath(device.c_str(), target)) return {};
  for (const DirEntry& e : labels) {
    char resolved[PATH_MAX];
    std::string link = "/dev/disk/by-label/" + e.name;
    if (realpath(link.c_str(), resolved) && std::string(resolved) == target) return Unescape(e.name);
  }
  return {};
}

}  // namespace

bool GetVolumeInfo(const std::string& path, VolumeInfo& out) {
  out = VolumeInfo{};
  struct statvfs vfs {};
  struct stat st {};
  if (path.empty()) {
    errno = ENOENT;
    return false;
  }
  if (statvfs(path.c_str(), &vfs) != 0 || stat(path.c_str(), &st) != 0) return false;
  out.freeBytes = static_cast<std::uint64_t>(vfs.f_bavail) * vfs.f_frsize;
  out.totalBytes = static_cast<std::uint64_t>(vfs.f_blocks) * vfs.f_frsize;
  std::uint64_t fsid = vfs.f_fsid;
  out.serial = static_cast<std::uint32_t>(fsid ^ (fsid >> 32));
  out.kind = kVolumeFixed;

  // The mount whose device number is the path's and whose mount point holds the path; among
  // several, the longest mount point. When the table has no such entry (a chroot, a container
  // without /proc), the answer comes from statfs: the file-system type from its magic number and
  // the path's device root as mount point.
  char resolved[PATH_MAX];
  std::string real = realpath(path.c_str(), resolved) ? std::string(resolved) : AbsolutePath(path);
  std::istringstream mounts(MountTableText());
  std::string line;
  std::size_t bestLength = 0;
  bool found = false, foundPrefix = false;
  unsigned devMajor = major(st.st_dev), devMinor = minor(st.st_dev);
  while (std::getline(mounts, line)) {
    MountLine m;
    unsigned ma = 0, mi = 0;
    if (!ParseMountLine(line, m) || std::sscanf(m.devno.c_str(), "%u:%u", &ma, &mi) != 2 || ma != devMajor ||
        mi != devMinor)
      continue;
    bool prefix = real.compare(0, m.mountPoint.size(), m.mountPoint) == 0 &&
                  (m.mountPoint == "/" || real.size() == m.mountPoint.size() || real[m.mountPoint.size()] == '/');
    if ((prefix && (!foundPrefix || m.mountPoint.size() > bestLength)) || !found) {
      out.mountPoint = m.mountPoint;
      out.fileSystem = m.type;
      out.device = m.source;
      if (prefix) {
        foundPrefix = true;
        bestLength = m.mountPoint.size();
      }
    }
    found = true;
  }
  if (!foundPrefix) {
    // An entry of the same device seen from another root keeps its type and source.
    out.mountPoint = DeviceRoot(real, st.st_dev);
    struct statfs fs {};
    if (out.fileSystem.empty())
      out.fileSystem =
          statfs(path.c_str(), &fs) == 0 ? FileSystemName(static_cast<unsigned long>(fs.f_type)) : "unknown";
  }
  if (IsRemoteType(out.fileSystem)) {
    out.kind = kVolumeRemote;
  } else {
    std::string sys = "/sys/dev/block/" + std::to_string(devMajor) + ":" + std::to_string(devMinor);
    if (ReadFirstLine(sys + "/removable") == "1" || ReadFirstLine(sys + "/../removable") == "1")
      out.kind = kVolumeRemovable;
    if (!out.device.empty() && out.device[0] == '/') out.label = LabelOfDevice(out.device);
  }
  errno = 0;
  return true;
}

std::vector<NetworkMount> ParseNetworkMounts(const std::string& mountinfo) {
  std::vector<NetworkMount> mounts;
  std::istringstream lines(mountinfo);
  std::string line;
  while (std::getline(lines, line)) {
    MountLine entry;
    if (!ParseMountLine(line, entry)) continue;
    const std::string& type = entry.type;
    const std::string& source = entry.source;
    NetworkMount m;
    m.mountPoint = entry.mountPoint;
    if ((type == "cifs" || type == "smb3" || type == "smbfs") && source.rfind("//", 0) == 0) {
      std::size_t slash = source.find('/', 2);
      if (slash == std::string::npos) continue;
      m.server = source.substr(2, slash - 2);
      m.share = source.substr(slash + 1);
    } else if ((type == "nfs" || type == "nfs4") && source.find(":/") != std::string::npos) {
      std::size_t colon = source.find(":/");
      m.server = source.substr(0, colon);
      m.share = source.substr(colon + 2);
    } else {
      continue;
    }
    while (!m.share.empty() && m.share.back() == '/') m.share.pop_back();
    if (m.server.empty() || m.share.empty() || m.mountPoint.empty()) continue;
    mounts.push_back(m);
  }
  return mounts;
}

std::vector<NetworkMount> NetworkMounts() { return ParseNetworkMounts(MountTableText()); }

std::vector<ShareInfo> LocalShares() {
  std::vector<ShareInfo> shares;
  const char* file = std::getenv("QX_SHARES_FILE");
  std::string path = file && *file ? std::string(file) : ConfigFolder() + "/quor/shares";
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.empty() || line[0] == '#') continue;
    std::size_t tab = line.find('\t');
    if (tab == std::string::npos || tab == 0 || tab + 1 >= line.size()) continue;
    shares.push_back({line.substr(0, tab), line.substr(tab + 1)});
  }
  return shares;
}

}  // namespace qxos
