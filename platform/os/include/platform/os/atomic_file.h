// Replacing a file safely: the new bytes go to a temporary file beside the target, which is
// renamed over the target only once everything has been written. A failure at any step leaves
// the target as it was and removes the temporary, so a reader sees either the old file or the
// whole new one, never a half-written mix.
//
// The temporary gets a fresh name created exclusively (two writers of the same target never share
// one) with the usual mode of a new file (0666 less the process's umask); when it replaces an
// existing regular file it takes over that file's permission bits. A target that is a symbolic
// link is replaced by the new file itself (the link goes, the file it pointed to stays); the new
// file takes the mode of the file the link pointed to.
//
// Like the rest of platformos, functions that fail return false and leave the cause in `errno`.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace qxos {

class AtomicFile {
 public:
  AtomicFile() = default;
  ~AtomicFile();  // abandons a file that was not committed
  AtomicFile(const AtomicFile&) = delete;
  AtomicFile& operator=(const AtomicFile&) = delete;

  // Creates the temporary beside target (abandoning any file still open). False with errno.
  bool open(const std::string& target);
  bool isOpen() const { return f_ != nullptr; }

  // The buffered stream on the temporary (nullptr when not open). The object owns it: callers
  // write to it but never close it.
  std::FILE* stream() const { return f_; }
  // The descriptor under stream() (-1 when not open), for callers that write or seek with
  // descriptor calls. Such callers flush the stream first if they also wrote through it.
  int descriptor() const;

  // Appends size bytes. False with errno when they cannot all be written.
  bool write(const void* data, std::size_t size);

  // Writes what the stream still buffers to the temporary and, with durable, syncs it to disk,
  // leaving it open and the target untouched: a full disk shows here, before anything is
  // renamed, so that a caller replacing several files together can stop before the first
  // rename. False with errno (the temporary stays until commit or abandon).
  bool flush(bool durable = true);

  // Flushes and closes the temporary and renames it over the target. With durable the data
  // are synced to disk before the rename. False with errno when any step fails; the temporary
  // is then removed and the target is untouched. Either way the object is closed afterwards.
  bool commit(bool durable = true);

  // Closes and removes the temporary without touching the target. Safe to call at any time.
  void abandon();

  const std::string& target() const { return target_; }
  const std::string& temporaryPath() const { return temp_; }  // "" when not open

 private:
  // Starts the disk writing what write() gave so far, once that is a megabyte at least,
  // without waiting for it.
  void startWriteback();

  std::string target_;
  std::string temp_;
  std::FILE* f_ = nullptr;
  std::uint64_t written_ = 0;       // bytes given to write() since open
  std::uint64_t handedToDisk_ = 0;  // of those, bytes whose writing was started
};

}  // namespace qxos
