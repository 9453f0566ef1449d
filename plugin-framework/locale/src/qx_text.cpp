/*
 * Gives text, file, environment, shared object and process-exit services a plain C-style
 * interface. Many functions hand straight on to the utf8_, env_ and fdb_ helpers; the rest work on
 * POSIX calls, and those that take a path first turn it into a system name in a 4096-byte buffer.
 * The shared object folder, the error number, the program name, the printer, the exit function and
 * the three message channels are process-wide globals without a lock, so set them before other
 * threads use them. A fatal report draws on several of these at once: error number, printer,
 * program name and exit function.
 */
#include "qxlocale/qx_text.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/os/os.h"
#include "reuse/fdb.h"

// ---------------------------------------------------------------- text conversion

int QX_SetTextMode(int mode) { return utf8_mode_swap(mode); }
int QX_Utf8ToWide(const char* text, char16_t* out, int capacity) { return utf8_to_wide(text, out, capacity); }
int QX_WideToUtf8(const char16_t* text, char* out, int size) { return wide_to_utf8(text, out, size); }
int QX_Utf8LengthOfWide(const char16_t* text) { return utf8_length_of_wide(text); }
int QX_AnsiToUtf8(const char* text, int length, char* out, int size) {
  return text_acp_to_utf8(text, length, out, size);
}
int QX_Utf8ToAnsi(const char* text, int length, char* out, int size) { return utf8_to_acp(text, length, out, size); }
int QX_Utf8ToAnsiStrict(const char* text, int length, char* out, int size) {
  return utf8_to_acp_strict(text, length, out, size);
}
int QX_IsUtf8(const char* text) { return text_is_utf8(text); }
int QX_IsValidUtf8(const char* text) { return text_is_utf8(text); }
int QX_TruncateInvalidUtf8(char* text) { return utf8_truncate_invalid(text); }
int QX_CountUtf8Characters(const char* text) { return utf8_length(text); }
char* QX_CopyText(char* dst, const char* src, size_t size) { return utf8_copy_text(dst, src, size); }

// Copies byte for byte, so out needs strlen(text) + 1 bytes; no size is passed to check that. Tab,
// line feed and carriage return are kept. With replacement '?', the bytes 'a', 1, 'b' become
// "a?b". A null text gives an empty string.
char* QX_ReplaceControlChars(const char* text, char* out, int replacement) {
  if (!out) return out;
  bool ok =
      replacement == '\t' || replacement == '\n' || replacement == '\r' || (replacement >= 32 && replacement <= 127);
  // A replacement outside the accepted set, such as 0 or 200, falls back to '_'; a zero byte here
  // would cut the result short.
  char rep = ok ? static_cast<char>(replacement) : '_';
  size_t i = 0;
  for (const char* p = text ? text : ""; *p; ++p, ++i) {
    // The unsigned type matters: as signed chars, UTF-8 bytes from 128 up would be negative, pass
    // the test for below 32 and be replaced.
    unsigned char c = static_cast<unsigned char>(*p);
    out[i] = (c < 32 && c != '\t' && c != '\n' && c != '\r') ? rep : *p;
  }
  out[i] = '\0';
  return out;
}

// ---------------------------------------------------------------- files

std::FILE* QX_ReopenFileUtf8(const char* path, const char* mode, std::FILE* stream) {
  return utf8_freopen(path, mode, stream);
}
int QX_StatUtf8(const char* path, struct stat* st) { return utf8_stat(path, st); }
int QX_OpenUtf8(const char* path, int flags, int perm) { return utf8_open(path, flags, perm); }
int QX_AccessUtf8(const char* path, int mode) { return utf8_access(path, mode); }
int QX_MkdirUtf8(const char* path) { return utf8_mkdir(path); }
int QX_RmdirUtf8(const char* path) { return utf8_rmdir(path); }
int QX_ChdirUtf8(const char* path) { return utf8_chdir(path); }
// The size handed on is capped at 256, so a larger buffer does not make room for a longer folder
// name.
int QX_GetCwdUtf8(char* out, int size) { return utf8_getcwd(out, size < 256 ? size : 256); }
int QX_RemoveUtf8(const char* path) { return utf8_remove(path); }
int QX_RenameUtf8(const char* from, const char* to) { return utf8_rename(from, to); }
// Turns the 0-for-success result of utf8_remove into 1 for success and 0 for failure, as the move
// and copy functions here return.
int QX_DeleteFileUtf8(const char* path) { return utf8_remove(path) == 0 ? 1 : 0; }
// Flags 0 means that an existing destination is refused and that a move to another file system
// fails instead of turning into a copy.
int QX_MoveFileUtf8(const char* from, const char* to) { return QX_MoveFileExUtf8(from, to, 0); }

// Returns 1 on success and 0 on failure. Tries a rename first, copies and deletes if the two names
// lie on different file systems and the flags allow it, then syncs if asked.
int QX_MoveFileExUtf8(const char* from, const char* to, int flags) {
  char a[4096], b[4096];
  if (!utf8_system_name(from, a, sizeof a) || !utf8_system_name(to, b, sizeof b)) return 0;
  int r;
  if (flags & QX_MOVEFILE_REPLACE_EXISTING) {
    if (qxos::IsDirectory(b)) return 0;  // only files are replaced
    r = std::rename(a, b);
  } else {
    // The kernel checks and renames in one step, so a destination that appears in the meantime is
    // not overwritten.
    r = ::renameat2(AT_FDCWD, a, AT_FDCWD, b, RENAME_NOREPLACE);
    if (r != 0 && (errno == EINVAL || errno == ENOSYS)) {
      // File systems without the no-replace form: check, then rename.
      struct stat st {};
      // lstat does not follow links, so a symbolic link that points nowhere still counts as an
      // existing destination.
      if (::lstat(b, &st) == 0) return 0;
      r = std::rename(a, b);
    }
  }
  // errno still belongs to the rename that failed last; no other call may come between that rename
  // and this test.
  if (r != 0 && errno == EXDEV && (flags & QX_MOVEFILE_COPY_ALLOWED)) {
    // The last argument is fail_if_exists, the inverse of the replace flag. The copy gets from and
    // to, not the converted a and b.
    if (!utf8_copy_file(from, to, (flags & QX_MOVEFILE_REPLACE_EXISTING) ? 0 : 1)) return 0;
    // The source goes after the copy has succeeded, so a failed copy never costs the data. If the
    // removal fails, the result is 0 while both files exist.
    if (std::remove(a) != 0) return 0;
    r = 0;
  }
  if (r != 0) return 0;
  // Syncing the file alone does not make its new name durable; the name lives in the folder, which
  // needs its own fsync. A failure to open or sync either one does not change the result.
  if (flags & QX_MOVEFILE_WRITE_THROUGH) {
    // The destination and its folder are synced.
    int fd = ::open(b, O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
    std::string dir(b);
    size_t slash = dir.rfind('/');
    // "/a/b" gives "/a", "/b" gives "/" and a bare "b" gives the current folder ".".
    dir = slash == std::string::npos ? "." : slash == 0 ? "/" : dir.substr(0, slash);
    fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      ::fsync(fd);
      ::close(fd);
    }
  }
  return 1;
}

int QX_CopyFileUtf8(const char* from, const char* to, int fail_if_exists) {
  return utf8_copy_file(from, to, fail_if_exists);
}

// Copies in blocks of 64 KiB and calls progress, if given, with the total, the bytes copied so far
// and user. A non-zero answer cancels the copy; a cancelled or failed copy deletes the destination
// and returns 0.
int QX_CopyFileProgressUtf8(const char* from, const char* to, QX_CopyProgress progress, void* user,
                            int fail_if_exists) {
  char a[4096], b[4096];
  if (!utf8_system_name(from, a, sizeof a) || !utf8_system_name(to, b, sizeof b)) return 0;
  int in = ::open(a, O_RDONLY | O_CLOEXEC);
  if (in < 0) return 0;
  struct stat st {};
  // Checks the open descriptor instead of the path, so type, size and mode belong to the very file
  // being read. Folders, pipes and devices are refused.
  if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(in);
    return 0;
  }
  // O_EXCL makes an existing destination an error, while O_TRUNC empties it. The new file takes
  // the source's permission bits, less the process umask.
  int out = ::open(b, O_WRONLY | O_CREAT | O_CLOEXEC | (fail_if_exists ? O_EXCL : O_TRUNC), st.st_mode & 0777);
  if (out < 0) {
    ::close(in);
    return 0;
  }
  const std::uint64_t total = static_cast<std::uint64_t>(st.st_size);
  std::uint64_t copied = 0;
  // The first call reports 0 bytes before anything is read, so an empty file gets a call too and
  // the caller can cancel at once.
  bool ok = !progress || progress(total, 0, user) == 0;
  std::string buf(1 << 16, '\0');
  while (ok) {
    ssize_t n = ::read(in, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // A read of 0 bytes is the normal end of the file; a negative result is an error and makes
      // the copy fail.
      ok = n == 0;
      break;
    }
    // write may take fewer bytes than asked: if it takes 40000 of 65536, the next turn writes the
    // remaining 25536 from offset 40000.
    for (ssize_t done = 0; ok && done < n;) {
      ssize_t w = ::write(out, buf.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0)
        ok = false;
      else
        done += w;
    }
    copied += static_cast<std::uint64_t>(n);
    if (ok && progress && progress(total, copied, user) != 0) ok = false;
  }
  ::close(in);
  // Some file systems report a delayed write error at close, so its result counts towards success.
  if (::close(out) != 0) ok = false;
  if (!ok) ::unlink(b);
  return ok ? 1 : 0;
}

std::uint32_t QX_GetFileAttributesUtf8(const char* path) { return utf8_file_attributes(path); }

// Translates the read-only attribute into permission bits; other attribute bits are ignored.
// Setting it turns 0664 into 0444, and clearing it then gives 0644, because write permission
// returns to the owner alone.
int QX_SetFileAttributesUtf8(const char* path, std::uint32_t attributes) {
  char p[4096];
  struct stat st {};
  if (!utf8_system_name(path, p, sizeof p) || ::stat(p, &st) != 0) return 0;
  mode_t mode = st.st_mode & 07777;
  if (attributes & UTF8_ATTR_READONLY)
    mode &= static_cast<mode_t>(~(S_IWUSR | S_IWGRP | S_IWOTH));
  else
    mode |= S_IWUSR;
  return ::chmod(p, mode) == 0 ? 1 : 0;
}

int QX_FullPathNameUtf8(const char* path, char* out, int size, char** file_part) {
  return utf8_full_path(path, out, size, file_part);
}

// Hands back the path as given once stat confirms that it exists. The result is its length without
// the terminator: "abcd" returns 4 with size 5, but 0 and an empty out with size 4.
int QX_LongPathNameUtf8(const char* path, char* out, int size) {
  if (!out || size <= 0) return 0;
  out[0] = '\0';
  char p[4096];
  struct stat st {};
  if (!path || !utf8_system_name(path, p, sizeof p) || ::stat(p, &st) != 0) return 0;
  size_t n = std::strlen(path);
  if (n >= static_cast<size_t>(size)) return 0;
  std::memcpy(out, path, n + 1);
  return static_cast<int>(n);
}
UTF8_FIND* QX_FindFirstFileUtf8(const char* pattern, UTF8_FIND_DATA* data) { return utf8_find_first(pattern, data); }
int QX_FindNextFileUtf8(UTF8_FIND* handle, UTF8_FIND_DATA* data) { return utf8_find_next(handle, data); }

// Writes at most 16 characters of the host name and returns their number. A size of 10 leaves room
// for 9 characters and the terminator.
int QX_ComputerName(char* out, int size) {
  if (!out || size <= 0) return 0;
  char host[256];
  if (::gethostname(host, sizeof host) != 0) {
    out[0] = '\0';
    return 0;
  }
  // gethostname need not terminate a name that it had to cut.
  host[sizeof host - 1] = '\0';
  int limit = size - 1 < 16 ? size - 1 : 16;
  int n = 0;
  for (; host[n] && n < limit; ++n) out[n] = host[n];
  out[n] = '\0';
  return n;
}

// ---------------------------------------------------------------- environment

const char* QX_GetEnvUtf8(const char* name) { return getenv_utf8(name); }
size_t QX_GetEnvInto(const char* name, char* buf, size_t size) { return env_get(name, buf, size); }
size_t QX_GetEnvCopy(const char* name, char* buf, size_t size) { return env_get(name, buf, size); }

// Replaces any present value. A null value stores an empty string and does not remove the
// variable. An empty name or one with '=' gives -1.
int QX_SetEnv(const char* name, const char* value) {
  if (!name || !*name || std::strchr(name, '=')) return -1;
  return ::setenv(name, value ? value : "", 1) == 0 ? 0 : -1;
}

// Splits at the first '=', so "A=b=c" sets A to "b=c" and "A=" sets it to an empty string. "A" and
// "=x" give -1. The parts are copied by setenv, so the caller keeps ownership of assignment.
int QX_PutEnv(const char* assignment) {
  if (!assignment) return -1;
  const char* eq = std::strchr(assignment, '=');
  if (!eq || eq == assignment) return -1;
  std::string name(assignment, static_cast<size_t>(eq - assignment));
  return QX_SetEnv(name.c_str(), eq + 1);
}

// ---------------------------------------------------------------- shared objects

namespace {
// Either empty, which selects the module folder, or ending in '/', so that a file name can be
// appended directly.
std::string g_object_folder;

// Tells whether the last path component has a file type. In "dir.d/lib" the dot comes before the
// slash and does not count, so ".so" is still added.
bool has_type(const std::string& name) {
  size_t slash = name.rfind('/');
  size_t dot = name.rfind('.');
  return dot != std::string::npos && (slash == std::string::npos || dot > slash + 1);
}
}  // namespace

void QX_SetSharedObjectFolder(const char* folder) {
  g_object_folder = folder ? folder : "";
  if (!g_object_folder.empty() && g_object_folder.back() != '/') g_object_folder += '/';
}

// Finds the folder of the binary that holds this very function, with the '/' at its end. The
// result is kept in a static string, so the pointer stays valid; a failed lookup leaves it empty
// and is tried again on the next call.
const char* QX_ModuleFolder() {
  static std::string folder;
  Dl_info info{};
  if (folder.empty() && ::dladdr(reinterpret_cast<void*>(&QX_ModuleFolder), &info) && info.dli_fname) {
    std::string p = info.dli_fname;
    if (p.find('/') == std::string::npos) {
      // The main program found through PATH: take its real location.
      char exe[4096];
      ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
      // readlink writes no terminator, so the length it returns sets the end of the text.
      if (n > 0) p.assign(exe, static_cast<size_t>(n));
    }
    size_t slash = p.rfind('/');
    folder = slash == std::string::npos ? "./" : p.substr(0, slash + 1);
  }
  return folder.c_str();
}

namespace {
// Loads the object named (null: the program itself) by full path and finds the symbol; see
// QX_LoadSharedObject.
void* load_symbol(const char* object, const char* symbol) {
  void* handle = nullptr;
  std::string name;
  if (!object) {
    handle = ::dlopen(nullptr, RTLD_NOW);
    name = "(program)";
  } else {
    name = object;
    // "foo" becomes "foo.so", while "foo.bin" stays as it is.
    if (!has_type(name)) name += ".so";
    std::string full;
    if (name[0] == '/')
      full = name;
    else
      full = (g_object_folder.empty() ? std::string(QX_ModuleFolder()) : g_object_folder) + name;
    // A path with a '/' is never looked up through the library search path.
    handle = ::dlopen(full.c_str(), RTLD_NOW | RTLD_LOCAL);
    name = full;
  }
  if (!handle) {
    // Reading dlerror also clears it, so the text is taken once and kept for the message below.
    const char* why = ::dlerror();
    std::fprintf(stderr, "LoadLibrary did not succeed : %d\n", errno);
    if (why) std::fprintf(stderr, "%s\n", why);
    std::fprintf(stderr, "Could not load shared object %s\n", name.c_str());
    return nullptr;
  }
  // A symbol that is missing or null releases the handle and gives null without a message, unlike
  // a failed load. On success the handle is deliberately left open, since closing it could unmap
  // the code behind the returned pointer.
  void* sym = symbol ? ::dlsym(handle, symbol) : nullptr;
  if (!sym) {
    ::dlclose(handle);
    return nullptr;
  }
  return sym;
}
}  // namespace

// var names an environment variable that holds the object's name; if it is unset or empty, var
// itself is the name. With var "FOO", FOO=/opt/x.so loads that file, and without it FOO.so is
// loaded from the object folder. A null var searches the program itself.
void* QX_LoadSharedObject(const char* var, const char* symbol) {
  if (!var) return load_symbol(nullptr, symbol);
  const char* v = std::getenv(var);
  return load_symbol(v && *v ? v : var, symbol);
}

// Takes the object name directly, with no environment lookup.
void* dl_symbol(const char* module, const char* symbol) { return load_symbol(module, symbol); }

// ---------------------------------------------------------------- file names

namespace {
// The process-wide error number: set by the file-name functions, reported by QX_ReportFatal.
int g_errno_value = 0;
}  // namespace

int QX_MergeFileName(char* out, const char* name, const char* def, const char* parts) {
  int n = fdb_merge_spec(out, name, def, parts);
  // A length of 0 can be a valid empty result, so EINVAL from the merge decides whether it was an
  // error. Each call overwrites the number, which means a good merge clears an earlier error.
  g_errno_value = (n == 0 && fdb_last_error() == EINVAL) ? 22 : 0;
  return n;
}

int QX_FileNameParts(const char* name) { return fdb_spec_parts(name); }
int QX_FileNameError() { return g_errno_value; }

// ---------------------------------------------------------------- text utilities

int QX_IndexOfChar(int c, const char* text) {
  if (!text) return -1;
  const char* p = std::strchr(text, c);
  // strchr also finds the terminator when c is 0; the test on c turns that hit into -1.
  return p && c ? static_cast<int>(p - text) : -1;
}

// Gives a byte offset, not a character count. An empty pattern is found at 0.
int QX_IndexOfText(const char* pattern, const char* text) {
  if (!pattern || !text) return -1;
  const char* p = std::strstr(text, pattern);
  return p ? static_cast<int>(p - text) : -1;
}

// Cuts text in place and fills fields with pointers into it, so text must outlive them. Entries
// past the returned count point to an empty string, so all size entries can be read.
int QX_SplitFields(char* text, char sep, char** fields, int size) {
  if (!fields || size <= 0) return 0;
  char* end = text ? text + std::strlen(text) : nullptr;
  int count = 0;
  if (text) {
    char* p = text;
    // Blank mode splits at runs of blanks or at a comma with blanks around it: "a , b" gives two
    // fields and "a,,b" gives three, the middle one empty. Text beyond the last wanted field is
    // dropped.
    if (sep == ' ') {
      while (count < size) {
        while (*p == ' ') ++p;
        if (!*p) break;
        fields[count++] = p;
        while (*p && *p != ' ' && *p != ',') ++p;
        if (!*p) break;
        // The cut is written after the look-ahead, because p may still stand on the comma at this
        // very place; a terminator written first would hide it.
        char* cut = p;
        while (*p == ' ') ++p;
        if (*p == ',') ++p;  // a comma after blanks makes no empty field
        *cut = '\0';
      }
    } else {
      // Here each separator counts: "a::b" with ':' gives "a", "" and "b", and an empty text gives
      // one empty field. When fields runs out, the last one keeps the rest: size 2 turns "a:b:c"
      // into "a" and "b:c".
      fields[count++] = p;
      while (*p && count < size) {
        if (*p == sep) {
          *p = '\0';
          fields[count++] = p + 1;
        }
        ++p;
      }
    }
  }
  static char empty[1] = {0};
  // end was taken before the cuts, so it still marks the terminator of the whole text. The static
  // byte stands in when text is null.
  for (int i = count; i < size; ++i) fields[i] = end ? end : empty;
  return count;
}

// Normalises a typed line in place and returns its new length. "ab\b  c\tx" becomes "A C X" with
// length 5: the backspace removes B, the tab turns into a blank, runs of blanks shrink to one and
// ASCII letters go to upper case.
int QX_CleanLine(char* text) {
  if (!text) return 0;
  std::string r;
  for (const char* p = text; *p; ++p) {
    char c = *p;
    if (c == '\n') continue;
    if (c == '\b') {
      if (!r.empty()) r.pop_back();
      continue;
    }
    if (c == '\t') c = ' ';
    if (c == ' ' && (r.empty() || r.back() == ' ')) continue;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    r += c;
  }
  // The loop never leaves two blanks in a row, so removing one is enough. The result is never
  // longer than the input, so it fits back into text.
  if (!r.empty() && r.back() == ' ') r.pop_back();
  std::memcpy(text, r.c_str(), r.size() + 1);
  return static_cast<int>(r.size());
}

// Numbers without a system text are formatted into a buffer of the calling thread, which the next
// such call overwrites: -5 gives "UNDEFINED ERROR -5 ".
const char* QX_ErrorText(int number) {
  static thread_local char buf[128];
  if (number == 0) return "No error";
  if (number == -1) return "End of file";
  if (number > 0) {
    const char* s = std::strerror(number);
    if (s) return s;
  }
  std::snprintf(buf, sizeof buf, "UNDEFINED ERROR %d ", number);
  return buf;
}

// ---------------------------------------------------------------- fatal reports and exit

namespace {
std::string g_program = "???";
void print_nothing(const char*) {}
// The printer and the exit function are never null: their setters put the default in place of a
// null, so callers need no check.
QX_ErrorPrinter g_printer = print_nothing;
QX_ExitFunction g_exit = std::exit;
}  // namespace

void QX_SetProgramName(const char* name) { g_program = name ? name : "???"; }

QX_ErrorPrinter QX_SetErrorPrinter(QX_ErrorPrinter printer) {
  QX_ErrorPrinter prev = g_printer;
  g_printer = printer ? printer : print_nothing;
  return prev;
}

QX_ExitFunction QX_SetExitFunction(QX_ExitFunction fn) {
  QX_ExitFunction prev = g_exit;
  g_exit = fn ? fn : std::exit;
  return prev;
}

void QX_SetErrorNumber(int number) { g_errno_value = number; }

// Writes the error text to stderr unless the number is 0 or -1, runs the printer, prints program
// name and text to stdout and exits with status 4. It comes back to the caller if the installed
// exit function returns.
void QX_ReportFatal(const char* text) {
  if (!text) text = "";
  if (g_errno_value != 0 && g_errno_value != -1) std::fprintf(stderr, "%s\n", QX_ErrorText(g_errno_value));
  // The printer runs once even when it reports again.
  QX_ErrorPrinter prev = g_printer;
  // The printer is not put back afterwards, so if the exit function returns, later reports skip it
  // until QX_SetErrorPrinter is called again.
  g_printer = print_nothing;
  prev(text);
  std::printf("%s-%s", g_program.c_str(), text);
  // An installed exit function may end the process without flushing stdio, so the text is pushed
  // out first.
  std::fflush(stdout);
  g_exit(4);
}

void FW_FatalError(const char* text) { QX_ReportFatal(text); }
void msg_fatal(const char* text) { QX_ReportFatal(text); }

void QX_Exit(int status) { g_exit(status); }
void QX_Exit0() { g_exit(0); }
void QX_Exit1() { g_exit(1); }
void QX_Exit2() { g_exit(2); }
void QX_Exit4() { g_exit(4); }

// ---------------------------------------------------------------- message channels

namespace {
QX_Channel g_channels[3] = {QX_ChannelStderr, QX_ChannelStderr, QX_ChannelStderr};

// Formats into a fixed buffer and passes the text to the channel. Returns the number of characters
// without the newline, or -1 for a bad index, a null format, a formatting error or a channel that
// returns 0.
int channel_vprintf(int index, int newline, const char* format, va_list ap) {
  if (index < 0 || index > 2 || !format) return -1;
  char buf[1024];
  int n = std::vsnprintf(buf, sizeof buf, format, ap);
  if (n < 0) return -1;
  // vsnprintf returns the length the full text would have had; for 2000 characters, 1023 were
  // kept, and that is the number to report.
  if (n > 1023) n = 1023;
  return g_channels[index](buf, newline) ? n : -1;
}
}  // namespace

int QX_ChannelStderr(const char* text, int newline) {
  // The text goes through "%s", so a percent sign in a message that is already formatted is not
  // read as a format again.
  return std::fprintf(stderr, newline ? "%s\n" : "%s", text ? text : "") >= 0 ? 1 : 0;
}

int QX_ChannelStdout(const char* text, int newline) {
  return std::fprintf(stdout, newline ? "%s\n" : "%s", text ? text : "") >= 0 ? 1 : 0;
}

// Returns the former channel so that the caller can restore it. Channels are never null, so a null
// result means a bad index. A null fn restores stderr.
QX_Channel QX_SetChannel(int index, QX_Channel fn) {
  if (index < 0 || index > 2) return nullptr;
  QX_Channel prev = g_channels[index];
  g_channels[index] = fn ? fn : QX_ChannelStderr;
  return prev;
}

int QX_ChannelPrintf(int index, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = channel_vprintf(index, 0, format, ap);
  va_end(ap);
  return r;
}

int QX_ChannelPrintLine(int index, const char* format, ...) {
  va_list ap;
  va_start(ap, format);
  int r = channel_vprintf(index, 1, format, ap);
  va_end(ap);
  return r;
}
