/*
 * Writes and reads archives held in one file: a 16-byte head, a description, then entries of
 * NUL-terminated name, 32-bit length and bytes, closed by an "@END" entry. A FilePacker holds one
 * archive, opened either to create or to read, and the functions check that mode before they touch
 * a stream. Creation writes to an AtomicFile that FilePacker_Close commits, so an archive that is
 * never closed is abandoned. Reading runs forward only, with in_pos counting the bytes used and
 * left() bounding the lengths found in the file; loose strings and data must be read back in the
 * order they were written.
 */
#include "reuse/filepacker.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "platform/os/atomic_file.h"
#include "platform/os/os.h"

namespace {

constexpr char kMagic[8] = {'F', 'i', 'l', 'e', 'P', 'a', 'c', 'k'};
constexpr std::uint32_t kVersion = 1;
constexpr const char* kEndMarker = "@END";
constexpr size_t kStreamBuffer = 1 << 20;

// Low byte first on each host, so archives can be exchanged: 0x01020304 is stored as 04 03 02 01.
void put_u32(unsigned char* b, std::uint32_t v) {
  b[0] = static_cast<unsigned char>(v);
  b[1] = static_cast<unsigned char>(v >> 8);
  b[2] = static_cast<unsigned char>(v >> 16);
  b[3] = static_cast<unsigned char>(v >> 24);
}

std::uint32_t get_u32(const unsigned char* b) {
  return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24);
}

// Only the first four characters count, so "@ENDING" is a marker too, while "@End" is not.
bool is_end_marker(const std::string& name) {
  return name.compare(0, 4, "@END") == 0 || name.compare(0, 4, "@end") == 0;
}

}  // namespace

struct FilePacker {
  int mode = -1;  // -1 not open
  // Set when FilePacker_Open made the object itself; FilePacker_Close then deletes it and the
  // pointer is dead. Objects from FilePacker_New survive closing and go to FilePacker_Delete.
  bool self_owned = false;
  int error = 0;
  bool broken = false;  // a write failed: the archive being created is discarded at close
  bool lost = false;    // a damaged entry left the read position unknown: no more entries
  std::string description;
  std::string path;
  std::FILE* in = nullptr;
  std::uint64_t in_size = 0;
  std::uint64_t in_pos = 0;
  qxos::AtomicFile out;
  // Lent to the stream by setvbuf, so it may be freed or replaced only after close_files.
  std::unique_ptr<char[]> stream_buffer;
  std::unordered_set<std::string> added;
  std::vector<char> data;  // last extracted entry, NUL-terminated

  int set(int code) {
    error = code;
    return code;
  }

  // Abandons output that was not committed, so FilePacker_Close commits first. error is left
  // alone, which lets callers set it before or after.
  void close_files() {
    if (in) std::fclose(in);
    in = nullptr;
    out.abandon();
    mode = -1;
  }

  // in_pos never passes in_size, as the readers check left() first; otherwise this unsigned
  // difference would wrap to a huge value.
  std::uint64_t left() const { return in_size - in_pos; }

  bool read(void* dst, size_t n) {
    if (n > left()) return false;
    if (n && std::fread(dst, 1, n, in) != n) return false;
    in_pos += n;
    return true;
  }

  bool skip(std::uint64_t n) {
    if (n > left()) return false;
    if (std::fseek(in, static_cast<long>(n), SEEK_CUR) != 0) return false;
    in_pos += n;
    return true;
  }

  bool write(const void* src, size_t n) { return n == 0 || std::fwrite(src, 1, n, out.stream()) == n; }

  // Reads a NUL-terminated text of at most max - 1 bytes. 0, FILEPACKER_ERR_NOT_ARCHIVE at the
  // end of the file, FILEPACKER_ERR_DAMAGED when no NUL comes within max bytes.
  int read_text(std::string& s, size_t max) {
    s.clear();
    for (;;) {
      if (left() == 0) return FILEPACKER_ERR_NOT_ARCHIVE;
      int c = std::fgetc(in);
      if (c == EOF) return FILEPACKER_ERR_NOT_ARCHIVE;
      ++in_pos;
      if (c == 0) return 0;
      // Tested after the NUL, so with max 4 the text "abc" still fits and a fourth character is
      // refused.
      if (s.size() + 1 >= max) return FILEPACKER_ERR_DAMAGED;
      s.push_back(static_cast<char>(c));
    }
  }

  int write_entry(const std::string& name, const void* bytes, size_t length) {
    if (length > UINT32_MAX) return set(FILEPACKER_ERR_WRITE);
    unsigned char len[4];
    put_u32(len, static_cast<std::uint32_t>(length));
    if (!write(name.c_str(), name.size() + 1) || !write(len, 4) || !write(bytes, length)) {
      // Part of the entry may already be in the stream, and nothing readable could follow it.
      broken = true;
      return set(FILEPACKER_ERR_WRITE);
    }
    error = 0;
    return 0;
  }

  // Reads the header of the next entry; the data is then read or skipped by the caller.
  // FILEPACKER_ERR_END at a name beginning "@END" / "@end", read without anything after it:
  // such a marker may also be a string (FilePacker_WriteString) that ends a series of entries
  // and is followed by more strings.
  int read_entry_header(std::string& name, std::uint32_t& length) {
    int r = read_text(name, FILEPACKER_TEXT_SIZE);
    if (r == FILEPACKER_ERR_NOT_ARCHIVE) return set(FILEPACKER_ERR_READ);  // no end marker
    if (r) return set(r);
    if (is_end_marker(name)) {
      // The archive's own end entry (written by FilePacker_Close): its zero length is all that
      // is left, and is read too.
      if (name == kEndMarker && left() == 4) skip(4);
      return set(FILEPACKER_ERR_END);
    }
    unsigned char len[4];
    if (!read(len, 4)) return set(FILEPACKER_ERR_READ);
    length = get_u32(len);
    // Checked here so that the caller can allocate length bytes knowing that the file holds them.
    if (length > left()) return set(FILEPACKER_ERR_DAMAGED);
    return 0;
  }
};

const char* FilePacker_ErrorText(int code) {
  // Indexed by error code: the order must follow the FILEPACKER_ERR_ values, and a new last code
  // needs a text here and a new bound below.
  static const char* const kTexts[] = {"No error",           "Invalid mode supplied",    "Cannot open file",
                                       "Invalid entry name", "Archive not opened",       "Not a FilePacker archive",
                                       "Not enough memory",  "Cannot write output file", "Cannot read from file",
                                       "End of archive",     "Damaged archive"};
  if (code < 0 || code > FILEPACKER_ERR_DAMAGED) return "Unknown error";
  return kTexts[code];
}

// Looks at the components one by one, with either separator: "a/../b" and "..\x" are refused,
// "a..b" passes.
bool FilePacker_IsSafeEntryName(const char* name) {
  if (!name || !*name) return false;
  if (name[0] == '/' || name[0] == '\\') return false;  // absolute, or network "\\host"
  if (std::strchr(name, ':')) return false;             // drive "C:" or stream names
  const char* p = name;
  while (*p) {
    const char* e = p;
    while (*e && *e != '/' && *e != '\\') ++e;
    if (e - p == 2 && p[0] == '.' && p[1] == '.') return false;
    p = *e ? e + 1 : e;
  }
  return true;
}

FilePacker* FilePacker_New() { return new (std::nothrow) FilePacker; }

// An archive still being created is dropped here and not completed; to keep it, call
// FilePacker_Close first on an object from FilePacker_New.
void FilePacker_Delete(FilePacker* a) {
  if (!a) return;
  a->close_files();
  delete a;
}

// Drops whatever the object had open, without committing it, and resets its state. After a failure
// mode is -1, so adding and extracting then answer FILEPACKER_ERR_NOT_OPENED.
int FilePacker_Open(FilePacker* a, const char* path, int mode, const char* description) {
  if (!a) return FILEPACKER_ERR_MEMORY;
  a->close_files();
  a->error = 0;
  a->broken = false;
  a->lost = false;
  a->added.clear();
  a->data.clear();
  a->description.clear();
  if (mode != FILEPACKER_CREATE && mode != FILEPACKER_READ) return a->set(FILEPACKER_ERR_MODE);
  if (!path || !*path) return a->set(FILEPACKER_ERR_OPEN);
  a->path = path;
  a->stream_buffer.reset(new (std::nothrow) char[kStreamBuffer]);
  if (mode == FILEPACKER_CREATE) {
    if (!a->out.open(path)) return a->set(FILEPACKER_ERR_OPEN);
    if (a->stream_buffer) std::setvbuf(a->out.stream(), a->stream_buffer.get(), _IOFBF, kStreamBuffer);
    std::string d = description ? description : "";
    // Cut to what the reading side accepts, which refuses a length of FILEPACKER_TEXT_SIZE or
    // more.
    if (d.size() >= static_cast<size_t>(FILEPACKER_TEXT_SIZE)) d.resize(FILEPACKER_TEXT_SIZE - 1);
    // Bytes 0-7 hold kMagic, 8-11 the version, 12-15 the description's length; the text follows
    // without a NUL.
    unsigned char head[16];
    std::memcpy(head, kMagic, 8);
    put_u32(head + 8, kVersion);
    put_u32(head + 12, static_cast<std::uint32_t>(d.size()));
    a->mode = FILEPACKER_CREATE;
    if (!a->write(head, sizeof head) || !a->write(d.data(), d.size())) {
      a->close_files();
      return a->set(FILEPACKER_ERR_WRITE);
    }
    a->description = d;
    return 0;
  }
  a->in = std::fopen(path, "rb");
  if (!a->in) return a->set(FILEPACKER_ERR_OPEN);
  if (a->stream_buffer) std::setvbuf(a->in, a->stream_buffer.get(), _IOFBF, kStreamBuffer);
  struct stat st {};
  // in_size bounds all later reads, so a file without a fixed size, such as a pipe, is refused.
  if (fstat(fileno(a->in), &st) != 0 || !S_ISREG(st.st_mode)) {
    a->close_files();
    return a->set(FILEPACKER_ERR_OPEN);
  }
  a->in_size = static_cast<std::uint64_t>(st.st_size);
  a->in_pos = 0;
  a->mode = FILEPACKER_READ;
  unsigned char head[16];
  if (!a->read(head, sizeof head) || std::memcmp(head, kMagic, 8) != 0 || get_u32(head + 8) != kVersion) {
    a->close_files();
    return a->set(FILEPACKER_ERR_NOT_ARCHIVE);
  }
  std::uint32_t dlen = get_u32(head + 12);
  if (dlen >= static_cast<std::uint32_t>(FILEPACKER_TEXT_SIZE) || dlen > a->left()) {
    a->close_files();
    return a->set(FILEPACKER_ERR_NOT_ARCHIVE);
  }
  a->description.resize(dlen);
  if (!a->read(a->description.data(), dlen)) {
    a->close_files();
    return a->set(FILEPACKER_ERR_NOT_ARCHIVE);
  }
  return 0;
}

// Returns an object even when opening failed, null only without memory. The caller asks
// FilePacker_GetError and still has to call FilePacker_Close to free it.
FilePacker* FilePacker_Open(const char* path, int mode, const char* description) {
  FilePacker* a = FilePacker_New();
  if (!a) return nullptr;
  a->self_owned = true;
  FilePacker_Open(a, path, mode, description);
  return a;
}

int FilePacker_Close(FilePacker* a) {
  if (!a) return FILEPACKER_ERR_NOT_OPENED;
  // For an archive being read the last error is returned, so after a loop up to the end this is
  // FILEPACKER_ERR_END.
  int result = a->error;
  if (a->mode == FILEPACKER_CREATE) {
    // After a failed write neither end entry nor commit follows, and close_files abandons the
    // output. Earlier refused names do not count.
    result = a->broken ? FILEPACKER_ERR_WRITE : a->write_entry(kEndMarker, nullptr, 0);
    if (result == 0 && !a->out.commit(true)) result = a->set(FILEPACKER_ERR_WRITE);
  }
  a->close_files();
  a->added.clear();
  // The swap gives the memory back, where clear would keep it; pointers from FilePacker_Extract
  // are dead from here.
  std::vector<char>().swap(a->data);
  a->stream_buffer.reset();
  if (a->self_owned) delete a;
  return result;
}

int FilePacker_GetError(FilePacker* a, char* text) {
  int code = a ? a->error : FILEPACKER_ERR_NOT_OPENED;
  if (text) std::snprintf(text, FILEPACKER_TEXT_SIZE, "FilePacker error %d: %s", code, FilePacker_ErrorText(code));
  return code;
}

int FilePacker_GetDescription(FilePacker* a, char* out) {
  if (!out) return FILEPACKER_ERR_MEMORY;
  out[0] = '\0';
  if (!a) return FILEPACKER_ERR_NOT_OPENED;
  std::memcpy(out, a->description.c_str(), a->description.size() + 1);
  return 0;
}

int FilePacker_AddBuffer(FilePacker* a, const void* data, size_t length, const char* entry_name) {
  if (!a) return FILEPACKER_ERR_NOT_OPENED;
  if (a->mode == -1) return a->set(FILEPACKER_ERR_NOT_OPENED);
  if (a->mode != FILEPACKER_CREATE) return a->set(FILEPACKER_ERR_MODE);
  if (a->broken) return a->set(FILEPACKER_ERR_WRITE);  // a failed write is not followed by more
  std::string name = entry_name ? entry_name : "";
  for (char& c : name)
    if (c == '\\') c = '/';
  // A name that extraction would refuse is refused here, so that every archive written can
  // be read back whole.
  if (name.size() >= static_cast<size_t>(FILEPACKER_TEXT_SIZE) || is_end_marker(name) ||
      !FilePacker_IsSafeEntryName(name.c_str()) || (length && !data))
    return a->set(FILEPACKER_ERR_BAD_NAME);
  // A name added twice keeps its first data and reports success. The separators were changed
  // above, so "a\b" and "a/b" are the same name.
  if (!a->added.insert(name).second) {
    a->error = 0;
    return 0;
  }
  return a->write_entry(name, data, length);
}

int FilePacker_AddData(FilePacker* a, const void* data, size_t length, const char* entry_name) {
  return FilePacker_AddBuffer(a, data, length, entry_name);
}

// Reads the whole file into memory. Without entry_name the file path becomes the name, so an
// absolute path is then refused with FILEPACKER_ERR_BAD_NAME.
int FilePacker_Add(FilePacker* a, const char* file_path, const char* entry_name) {
  if (!a) return FILEPACKER_ERR_NOT_OPENED;
  if (a->mode == -1) return a->set(FILEPACKER_ERR_NOT_OPENED);
  if (a->mode != FILEPACKER_CREATE) return a->set(FILEPACKER_ERR_MODE);
  if (!file_path) return a->set(FILEPACKER_ERR_OPEN);
  std::string bytes;
  // An entry's length is stored in 32 bits.
  if (!qxos::ReadWholeFile(file_path, bytes, UINT32_MAX))
    return a->set(errno == ENOMEM ? FILEPACKER_ERR_MEMORY : FILEPACKER_ERR_OPEN);
  return FilePacker_AddBuffer(a, bytes.data(), bytes.size(), entry_name ? entry_name : file_path);
}

// data points into the object and holds until the next extraction, opening or closing; the caller
// does not free it. name must hold FILEPACKER_TEXT_SIZE bytes. A NUL follows the data without
// counting in length, so text can be used directly.
int FilePacker_Extract(FilePacker* a, char** data, size_t* length, char* name) {
  if (data) *data = nullptr;
  if (length) *length = 0;
  if (name) name[0] = '\0';
  if (!a) return FILEPACKER_ERR_NOT_OPENED;
  if (a->mode == -1) return a->set(FILEPACKER_ERR_NOT_OPENED);
  if (a->mode != FILEPACKER_READ) return a->set(FILEPACKER_ERR_MODE);
  // After a damaged or truncated entry the next one cannot be found: the archive ends there
  // (its error code stays that of the failure), so a loop reading up to the end stops.
  if (a->lost) return FILEPACKER_ERR_END;
  std::string entry;
  std::uint32_t len = 0;
  if (int r = a->read_entry_header(entry, len)) {
    if (r != FILEPACKER_ERR_END) a->lost = true;
    return r;
  }
  // The data is skipped, so that a loop can go on with the entry after the refused one.
  if (!FilePacker_IsSafeEntryName(entry.c_str())) {
    a->skip(len);  // checked against the file size above
    return a->set(FILEPACKER_ERR_BAD_NAME);
  }
  try {
    // Widened before the addition: in 32 bits a length of 0xFFFFFFFF plus 1 would be 0.
    a->data.resize(static_cast<size_t>(len) + 1);
  } catch (const std::bad_alloc&) {
    a->skip(len);  // the next entry can still be read
    return a->set(FILEPACKER_ERR_MEMORY);
  }
  if (!a->read(a->data.data(), len)) {
    a->lost = true;
    return a->set(FILEPACKER_ERR_READ);
  }
  a->data[len] = '\0';
  if (data) *data = a->data.data();
  if (length) *length = len;
  // Archives written elsewhere may separate with '\'; callers always get '/'.
  for (char& c : entry)
    if (c == '\\') c = '/';
  if (name) std::memcpy(name, entry.c_str(), entry.size() + 1);
  a->error = 0;
  return 0;
}

int FilePacker_ExtractToFolder(FilePacker* a, const char* folder, char* name) {
  char entry[FILEPACKER_TEXT_SIZE];
  char* bytes = nullptr;
  size_t len = 0;
  int r = FilePacker_Extract(a, &bytes, &len, entry);
  if (name) std::memcpy(name, entry, std::strlen(entry) + 1);
  if (r) return r;
  std::string target = folder && *folder ? folder : ".";
  if (target.back() != '/') target += '/';
  for (const char* p = entry; *p; ++p) target += (*p == '\\') ? '/' : *p;
  const std::string parent = qxos::FolderOf(target);
  // The result is not tested, since a missing folder makes the write below fail.
  if (!parent.empty()) qxos::MakeDirectories(parent);
  // Extracted files can be extracted again: no sync to disk.
  if (!qxos::WriteFileAtomically(target, bytes, len, false)) return a->set(FILEPACKER_ERR_WRITE);
  return 0;
}

// Stores the text and its NUL with neither name nor length, so FilePacker_ReadString has to be
// called at the same place in the sequence.
int FilePacker_WriteString(FilePacker* a, const char* text) {
  if (!a || a->mode != FILEPACKER_CREATE) return a ? a->set(FILEPACKER_ERR_NOT_OPENED) : FILEPACKER_ERR_NOT_OPENED;
  if (!text) text = "";
  if (!a->write(text, std::strlen(text) + 1)) {
    a->broken = true;
    return a->set(FILEPACKER_ERR_WRITE);
  }
  return 0;
}

// The size is not stored; the reader must know n from elsewhere.
int FilePacker_WriteData(FilePacker* a, const void* data, size_t n) {
  if (!a || a->mode != FILEPACKER_CREATE) return a ? a->set(FILEPACKER_ERR_NOT_OPENED) : FILEPACKER_ERR_NOT_OPENED;
  if (n && !data) return a->set(FILEPACKER_ERR_WRITE);
  if (!a->write(data, n)) {
    a->broken = true;
    return a->set(FILEPACKER_ERR_WRITE);
  }
  return 0;
}

int FilePacker_ReadString(FilePacker* a, char* buffer, size_t size) {
  if (!a || a->mode != FILEPACKER_READ) return a ? a->set(FILEPACKER_ERR_NOT_OPENED) : FILEPACKER_ERR_NOT_OPENED;
  size_t kept = 0;
  for (;;) {
    if (a->left() == 0) {
      if (buffer && size) buffer[kept] = '\0';
      return a->set(FILEPACKER_ERR_NOT_ARCHIVE);
    }
    int c = std::fgetc(a->in);
    if (c == EOF) return a->set(FILEPACKER_ERR_READ);
    ++a->in_pos;
    if (c == 0) break;
    // A longer text is cut but read to its NUL: with size 4, "abcdef" gives "abc" and the next
    // read starts after it.
    if (buffer && kept + 1 < size) buffer[kept++] = static_cast<char>(c);
  }
  if (buffer && size) buffer[kept] = '\0';
  return 0;
}

int FilePacker_ReadData(FilePacker* a, void* buffer, size_t n) {
  if (!a || a->mode != FILEPACKER_READ) return a ? a->set(FILEPACKER_ERR_NOT_OPENED) : FILEPACKER_ERR_NOT_OPENED;
  if (n > a->left()) return a->set(FILEPACKER_ERR_NOT_ARCHIVE);
  if (n && !buffer) return a->skip(n) ? 0 : a->set(FILEPACKER_ERR_READ);
  if (!a->read(buffer, n)) return a->set(FILEPACKER_ERR_READ);
  return 0;
}

// buffer receives the marker and the byte after it as well, cut at size - 1. An empty marker reads
// a single byte.
int FilePacker_ReadUntil(FilePacker* a, char* buffer, size_t size, const char* marker) {
  if (!a || a->mode != FILEPACKER_READ) return a ? a->set(FILEPACKER_ERR_NOT_OPENED) : FILEPACKER_ERR_NOT_OPENED;
  std::string m = marker ? marker : "";
  std::string tail;  // the last m.size() bytes read
  size_t kept = 0;
  auto keep = [&](char c) {
    if (buffer && kept + 1 < size) buffer[kept++] = c;
  };
  for (;;) {
    // Comparing a sliding window finds markers whose start repeats: for "aab" in "aaab" the window
    // goes "a", "aa", "aaa", "aab".
    if (!m.empty() && tail == m) break;
    if (a->left() == 0) {
      if (buffer && size) buffer[kept] = '\0';
      return a->set(FILEPACKER_ERR_NOT_ARCHIVE);
    }
    int c = std::fgetc(a->in);
    if (c == EOF) return a->set(FILEPACKER_ERR_READ);
    ++a->in_pos;
    keep(static_cast<char>(c));
    if (m.empty()) break;
    tail.push_back(static_cast<char>(c));
    if (tail.size() > m.size()) tail.erase(0, 1);
  }
  // One more byte: the marker's terminator.
  if (!m.empty()) {
    if (a->left() == 0) {
      if (buffer && size) buffer[kept] = '\0';
      return a->set(FILEPACKER_ERR_NOT_ARCHIVE);
    }
    int c = std::fgetc(a->in);
    if (c == EOF) return a->set(FILEPACKER_ERR_READ);
    ++a->in_pos;
    keep(static_cast<char>(c));
  }
  if (buffer && size) buffer[kept] = '\0';
  return 0;
}
