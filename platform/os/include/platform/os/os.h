// platformos: the operating-system services that the class libraries need, as functions with
// meaning, implemented on POSIX. File names are UTF-8. Functions that can fail return false
// (or an empty result) and leave the operating-system error code in `errno`, which
// `qxos::LastError` reads; no function here throws.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace qxos {

// ---------------------------------------------------------------- errors
int LastError();                  // errno of the calling thread
void SetLastError(int code);      // sets errno of the calling thread
std::string ErrorText(int code);  // the system's text for an error code, no trailing line end; "" for 0

// ---------------------------------------------------------------- files and folders
struct FileStat {
  bool isDirectory = false;
  bool isRegular = false;
  bool isSymlink = false;             // the path itself is a symbolic link (the other fields describe its target)
  bool readOnly = false;              // the caller may not write it
  std::uint64_t size = 0;             // bytes
  std::int64_t creationTime = 0;      // nanoseconds since 1970-01-01 UTC (status-change time when no birth time)
  std::int64_t modificationTime = 0;  // nanoseconds since 1970-01-01 UTC
  std::int64_t accessTime = 0;        // nanoseconds since 1970-01-01 UTC
};

bool StatPath(const std::string& path, FileStat& out);  // follows links; false with errno on failure
bool PathExists(const std::string& path);               // never fails: false when the path cannot be examined
bool IsDirectory(const std::string& path);
bool MakeDirectory(const std::string& path);    // one level, mode 0777 & ~umask
bool MakeDirectories(const std::string& path);  // with all missing parents
bool RemoveFile(const std::string& path);       // a file or a symbolic link
bool RemoveDirectory(const std::string& path);  // an empty folder
bool RemoveTree(const std::string& path);       // a file, or a folder with its contents (links are not followed)
bool RenamePath(const std::string& from, const std::string& to);

struct DirEntry {
  std::string name;          // the entry's name, without the folder
  bool isDirectory = false;  // a folder, or a link to one
  bool isRegular = false;    // a regular file, or a link to one
};
// The one folder walk of the tree: the entries of a folder, without "." and "..", sorted by
// name (byte order). Links are followed to tell folders and files; a dangling link is neither.
bool ListDirectory(const std::string& path, std::vector<DirEntry>& out);

// The one bounded whole-file reader of the tree. Every caller states its own limit: a file
// larger than maxBytes is refused with errno EFBIG (nothing is read beyond the limit, also from
// files that do not announce their size, such as those of /proc); a folder is refused with
// EISDIR, anything else that is not a regular file (device, pipe, socket) with EINVAL. On
// failure out is empty.
bool ReadWholeFile(const std::string& path, std::string& out, std::uint64_t maxBytes);
// The first bytes of a regular file, for telling its kind: up to size bytes into buffer; the
// count read, or -1 with errno (EISDIR for a folder, EINVAL for anything else that is not a
// regular file). Neither the open nor the read waits on a FIFO or device.
std::int64_t ReadFileHead(const std::string& path, void* buffer, std::size_t size);
// A name under which the file open on a handle (a file descriptor of this process) opens anew,
// from its start and with the handle left as it is; "" with EBADF for a handle that is not open.
std::string OpenFilePath(int handle);
// Writes to a temporary file beside the target and renames it over the target, so that a failure
// never leaves a half-written file in place of a good one (see AtomicFile in atomic_file.h). A
// replaced file keeps its permission bits. With durable (the default) the data are synced to disk
// before the rename.
bool WriteFileAtomically(const std::string& path, const void* data, std::size_t size, bool durable = true);

std::string CurrentDirectory();
std::string AbsolutePath(const std::string& path);  // made absolute and lexically normalised ("." and ".." resolved)
std::string FolderOf(const std::string& path);      // the part before the last "/" ("" when none)

// ---------------------------------------------------------------- special folders
std::string HomeFolder();             // $HOME, else the password database
std::string ConfigFolder();           // $XDG_CONFIG_HOME, else ~/.config
std::string CommonDocumentsFolder();  // $QX_COMMON_DOCUMENTS, else $XDG_DATA_HOME/quor, else ~/.local/share/quor
std::string CacheFolder();            // $XDG_CACHE_HOME, else ~/.cache (the user's own)
std::string TempFolder();             // $TMPDIR, else /tmp
// An XDG user folder ("DOCUMENTS", "DESKTOP", ...): $XDG_<name>_DIR, else its entry in
// ConfigFolder()/user-dirs.dirs ("$HOME" standing for the home folder), else HomeFolder()/fallback.
std::string UserFolder(const char* name, const char* fallback);

// ---------------------------------------------------------------- volumes and shares
enum VolumeKind { kVolumeUnknown = 0, kVolumeFixed = 1, kVolumeRemovable = 2, kVolumeRemote = 3 };
struct VolumeInfo {
  int kind = kVolumeUnknown;
  std::string mountPoint;       // folder the volume is mounted on
  std::string device;           // mount source
  std::string label;            // volume label when the system knows one, else ""
  std::uint32_t serial = 0;     // file-system identifier folded to 32 bits
  std::string fileSystem;       // file-system type ("ext4", "tmpfs", "nfs", ...)
  std::uint64_t freeBytes = 0;  // bytes available to the caller
  std::uint64_t totalBytes = 0;
};
// The volume that holds path (which must exist). False with errno when it cannot be examined.
bool GetVolumeInfo(const std::string& path, VolumeInfo& out);

// Network shares are local only: a share is a name given to a local folder. The table is read from
// the file $QX_SHARES_FILE (lines "name<TAB>folder"), else <config>/quor/shares; none when absent.
struct ShareInfo {
  std::string name;
  std::string path;
};
std::vector<ShareInfo> LocalShares();

// Folders of other machines mounted here (the counterpart of mapped network drives): SMB mounts
// ("//server/share") and NFS mounts ("server:/export"). Read from the mount table
// ($QX_MOUNTINFO_FILE, else /proc/self/mountinfo).
struct NetworkMount {
  std::string server;      // as the mount source names it
  std::string share;       // SMB share name, or the NFS export path without its leading "/"
  std::string mountPoint;  // local folder
};
std::vector<NetworkMount> NetworkMounts();
// The same from the text of a mount table in the mountinfo format.
std::vector<NetworkMount> ParseNetworkMounts(const std::string& mountinfo);

// ---------------------------------------------------------------- system and user
// This machine's host name (gethostname); "" when it cannot be read.
std::string HostName();
// The machine identifier from /etc/machine-id (32 hexadecimal digits); "" when absent.
std::string MachineId();
// Milliseconds from a fixed point, monotonic, wrapping at 2^32 like a tick counter.
std::uint32_t TickCount();
std::uint64_t MonotonicMillis();

struct UserInfo {
  std::string name;      // login name
  std::string fullName;  // the first field of the comment (GECOS) field
  std::string home;
  std::string shell;
  std::uint32_t uid = 0;
  std::uint32_t gid = 0;
};
bool CurrentUser(UserInfo& out);
bool LookupUser(const std::string& name, UserInfo& out);

// ---------------------------------------------------------------- time zones
// Broken-down local time of a UTC instant (seconds since 1970) in the process's time zone.
struct LocalTime {
  std::tm fields{};           // as localtime_r fills it
  long utcOffsetSeconds = 0;  // east of Greenwich, daylight saving included
  bool daylightSaving = false;
};
bool UtcToLocal(std::int64_t utcSeconds, LocalTime& out);
bool UtcToBroken(std::int64_t utcSeconds, std::tm& out);
// The UTC instant of a local wall time. isDst: 1 daylight saving, 0 standard, -1 let the system decide.
// False when the fields cannot be converted.
bool LocalToUtc(const std::tm& local, int isDst, std::int64_t& utcSeconds);
// UTC broken-down time to seconds since 1970 (no time zone involved).
std::int64_t BrokenToUtc(const std::tm& utc);
// Re-reads the TZ environment variable.
void ResetTimeZone();
// Universal time minus local standard time, in seconds (positive west of Greenwich).
long StandardTimeOffset();
// The system clock: seconds and microseconds since 1970-01-01 UTC.
void CurrentTime(std::int64_t& seconds, std::uint32_t& microseconds);

// ---------------------------------------------------------------- processes
struct ProcessOptions {
  std::vector<std::string> argv;         // argv[0] is the program: a path, or a name looked up on PATH
  std::string workingDirectory;          // "" keeps the caller's
  std::vector<std::string> environment;  // "NAME=value" entries; empty inherits the caller's
  bool pipeStdin = false;
  bool pipeStdout = false;
  bool pipeStderr = false;
  bool stderrToStdout = false;  // the child's error output goes to its standard output
};

// A child process with optional pipes. The destructor closes the pipes and reaps the child when it
// has ended; a running child is left running (use Terminate first).
class Process {
 public:
  Process() = default;
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  bool Start(const ProcessOptions& options);  // false with errno (ENOENT when the program is missing)
  // The step of the last Start that failed: its pipes are made in the order output, error, input,
  // then the child is spawned (kOther: a bound process or no program named).
  enum class StartStep { kNone, kOutputPipe, kErrorPipe, kInputPipe, kSpawn, kOther };
  StartStep FailedStep() const { return failedStep_; }
  bool IsBound() const { return pid_ > 0; }
  int Pid() const { return pid_; }
  // Waits up to timeoutMs (-1: no limit). True when the child has ended; exitCode is its exit
  // status, or 128 + signal number when a signal ended it.
  bool Wait(int timeoutMs, int& exitCode);
  bool IsRunning();
  bool Terminate(bool force = false);  // SIGTERM, or SIGKILL when force
  int StdinFd() const { return in_; }
  int StdoutFd() const { return out_; }
  int StderrFd() const { return err_; }
  void CloseStdin();
  // Convenience for pipes: writes all bytes (false on error); reads up to size bytes (-1 error, 0 end).
  bool WriteStdin(const void* data, std::size_t size);
  long ReadStdout(void* buffer, std::size_t size);
  long ReadStderr(void* buffer, std::size_t size);

 private:
  int pid_ = -1;
  int in_ = -1, out_ = -1, err_ = -1;
  bool reaped_ = false;
  int exitCode_ = 0;
  StartStep failedStep_ = StartStep::kNone;
};

// ---------------------------------------------------------------- loadable modules
// Loads a module by the path given (no search path is consulted when the path holds a "/").
// Returns null and fills error with the loader's text on failure.
void* LoadModule(const std::string& path, std::string& error);
void* ModuleSymbol(void* module, const std::string& name);  // null when missing
bool UnloadModule(void* module);
// The file of the module that holds the given code or data address ("" when unknown).
std::string ModulePathOf(const void* address);
// The platform's file name ending for loadable modules (".so").
const char* ModuleExtension();

// ---------------------------------------------------------------- named locks and shared memory
// A lock shared between processes by name (a lock file below the runtime folder).
class NamedLock {
 public:
  NamedLock() = default;
  ~NamedLock();
  NamedLock(const NamedLock&) = delete;
  NamedLock& operator=(const NamedLock&) = delete;
  bool Open(const std::string& name);
  bool Lock();  // waits
  bool TryLock();
  bool Unlock();

 private:
  int fd_ = -1;
};

// A block of memory shared between processes by name.
class SharedMemory {
 public:
  SharedMemory() = default;
  ~SharedMemory();
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  // Opens or creates the block; a new block is zero-filled. created tells which happened.
  bool Open(const std::string& name, std::size_t size, bool& created);
  void* Data() const { return data_; }
  std::size_t Size() const { return size_; }
  void Close();
  static bool Remove(const std::string& name);

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// ---------------------------------------------------------------- registry
// A small typed key/value store in one file (default <config>/quor/registry, or $QX_REGISTRY_FILE).
// Keys are paths with "\" separators, compared without regard to ASCII case; values are named.
enum RegistryType { kRegNone = 0, kRegString = 1, kRegDword = 4, kRegQword = 11, kRegBinary = 3 };
struct RegistryValue {
  RegistryType type = kRegNone;
  std::string data;  // text for kRegString, little-endian bytes for the numbers, raw bytes for kRegBinary
};
std::string RegistryFile();
bool RegistryGet(const std::string& key, const std::string& name, RegistryValue& out);
bool RegistrySet(const std::string& key, const std::string& name, const RegistryValue& value);
bool RegistryDelete(const std::string& key, const std::string& name);  // name "" removes the whole key
std::vector<std::string> RegistrySubKeys(const std::string& key);
std::vector<std::string> RegistryValueNames(const std::string& key);

}  // namespace qxos
