/*
 * Turns file specifications made of device, directory, name and type into system paths, and builds
 * file handles, line and number reading, folder listings and tree searches on them. A
 * specification goes through resolve, which expands a logical device, fills absent parts from the
 * default and then the related specification, and changes backslashes to slashes; the open
 * functions pass the result to open_file. Outcomes land in the per-thread status g_error, which
 * many successful calls reset to 0, so it has to be read before the next call. Handles and
 * listings belong to the caller until freed.
 */
#include "reuse/fdb.h"

#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/os/os.h"
#include "reuse/pfs.h"
#include "reuse/reuse_error.h"
#include "reuse/reuse_msg.h"
#include "reuse/reuse_text.h"

namespace {

constexpr const char* kSource = "REUSE/src/fdb.cpp";
thread_local int g_error = 0;

int set_error(int e) {
  g_error = e;
  return e;
}

bool is_sep(char c) { return c == '/' || c == '\\'; }
bool is_key_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '$' || c == '_';
}

// The parts of a specification.
struct Parts {
  // The pieces keep their delimiters: dev its colon or separators, dir its last separator, typ its
  // leading dot. Joining the four in order therefore gives the split text back unchanged.
  std::string dev, dir, nam, typ;
};

enum { P_NOD = 1, P_DEV = 2, P_DIR = 4, P_NAM = 8, P_TYP = 16, P_VER = 32, P_ALL = 63, P_CAN = 256 };

// Works on the text alone, without looking at the disk. "C:\lib\a.b.res" splits into dev "C:", dir
// "\lib\", nam "a.b" and typ ".res"; "//host/share/x" into dev "//host/", dir "share/" and nam
// "x".
Parts split_spec(const std::string& s) {
  Parts p;
  size_t pos = 0;
  if (s.size() >= 2 && is_sep(s[0]) && is_sep(s[1]) && s.size() > 2 && !is_sep(s[2])) {
    // Network prefix: two separators, the host name and its separator.
    size_t e = 2;
    while (e < s.size() && !is_sep(s[e])) ++e;
    if (e < s.size()) ++e;
    p.dev = s.substr(0, e);
    pos = e;
  } else {
    size_t colon = s.find(':');
    if (colon != std::string::npos && colon > 0) {
      bool ok = true;
      // Everything before the first colon must be a key character; in "a/b:c" the slash fails, so
      // the colon stays part of the file name.
      for (size_t i = 0; i < colon; ++i) ok = ok && is_key_char(s[i]);
      if (ok) {
        p.dev = s.substr(0, colon + 1);
        pos = colon + 1;
      }
    }
  }
  size_t last_sep = std::string::npos;
  for (size_t i = pos; i < s.size(); ++i)
    if (is_sep(s[i])) last_sep = i;
  if (last_sep != std::string::npos) {
    p.dir = s.substr(pos, last_sep + 1 - pos);
    pos = last_sep + 1;
  }
  std::string rest = s.substr(pos);
  size_t dot = rest.rfind('.');
  if (dot != std::string::npos && dot > 0) {
    p.nam = rest.substr(0, dot);
    p.typ = rest.substr(dot);
  } else if (dot == 0) {
    // ".res" alone is a type; a name beginning with a dot otherwise stays a name.
    p.typ = rest;
  } else {
    p.nam = rest;
  }
  return p;
}

// Parses a key list into part bits.
int parse_keys(const char* keys) {
  if (!keys) return P_ALL;
  static const struct {
    const char* name;
    int bit;
  } kKeys[] = {{"NODE", P_NOD}, {"DEVICE", P_DEV},  {"DIRECTORY", P_DIR}, {"NAME", P_NAM},
               {"TYPE", P_TYP}, {"VERSION", P_VER}, {"CANONICAL", P_CAN}};
  int bits = 0;
  const char* p = keys;
  while (*p) {
    while (*p && !is_key_char(*p)) ++p;
    const char* s = p;
    while (*p && is_key_char(*p)) ++p;
    size_t n = static_cast<size_t>(p - s);
    if (n == 0) break;
    // Words that name no part are passed over; a list without any gives the whole file name.
    for (const auto& k : kKeys)
      if (n >= 3 && n <= std::strlen(k.name) && reuse_strncmp_nocase(s, k.name, n) == 0) bits |= k.bit;
  }
  // P_CAN survives this: "CANONICAL" alone becomes 256 | 63 = 319, the whole specification in
  // canonical form.
  if ((bits & P_ALL) == 0) bits |= P_ALL;
  return bits;
}

bool valid_part(const std::string& s, bool allow_sep) {
  for (char c : s) {
    // Without the cast, bytes above 127 could be negative where char is signed, and UTF-8 names
    // would be refused as control characters.
    if (static_cast<unsigned char>(c) < 32) return false;
    if (!allow_sep && is_sep(c)) return false;
    if (c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|') return false;
  }
  return true;
}

// Replaces a logical device (an environment variable naming a folder) by its folder.
std::string expand_logical(const std::string& spec) {
  size_t colon = spec.find(':');
  // A single character before the colon is left alone as a drive letter; logical names have two or
  // more.
  if (colon == std::string::npos || colon < 2) return spec;
  for (size_t i = 0; i < colon; ++i)
    if (!is_key_char(spec[i])) return spec;
  std::string var = spec.substr(0, colon);
  const char* folder = std::getenv(var.c_str());
  if (!folder || !*folder) return spec;
  // With DATA set to "/srv/d", "DATA:/x.res" becomes "/srv/d/x.res": one separator is added if the
  // folder lacks it, and those after the colon are dropped.
  std::string out = folder;
  if (!is_sep(out.back())) out += '/';
  std::string rest = spec.substr(colon + 1);
  while (!rest.empty() && is_sep(rest[0])) rest.erase(0, 1);
  return out + rest;
}

std::string to_system(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}

// Chooses each part as a whole, path before default. Directories are replaced and not joined:
// "sub/x" with default "/lib/y.res" gives "sub/x.res", while "x" gives "/lib/x.res".
std::string merge(const char* path, const char* def, int bits) {
  Parts a = split_spec(path ? path : "");
  Parts d = split_spec(def ? def : "");
  std::string out;
  if (bits & P_DEV) out += a.dev.empty() ? d.dev : a.dev;
  if (bits & P_DIR) {
    // The path's directory when it has one (relative or not), else the default's.
    if (a.dir.empty())
      out += d.dir;
    else
      out += a.dir;
  }
  if (bits & P_NAM) out += a.nam.empty() ? d.nam : a.nam;
  if (bits & P_TYP) out += a.typ.empty() ? d.typ : a.typ;
  return out;
}

// Each specification is expanded before merge sees it, since merge would take an unexpanded
// logical name for a device. The related specification fills only what spec and def both left
// empty.
std::string resolve(const char* spec, const char* def, const char* related) {
  std::string s = expand_logical(spec ? spec : "");
  if (def && *def) s = merge(s.c_str(), expand_logical(def).c_str(), P_ALL);
  if (related && *related) s = merge(s.c_str(), expand_logical(related).c_str(), P_ALL);
  return to_system(s);
}

}  // namespace

int fdb_last_error() { return g_error; }
int fdb_status() { return g_error; }
void fdb_set_status(int status) { g_error = status; }

// ---------------------------------------------------------------- settings

struct FDB_SETTINGS {
  bool stream = false;
  bool sequential = false;
  bool fast = false;
  bool image = false;
};

// Changes the given settings, or new ones that the caller frees with fdb_settings_free. An unknown
// keyword still returns the settings, so success is read from the status and not from the pointer.
FDB_SETTINGS* fdb_settings(FDB_SETTINGS* s, const char* keywords) {
  if (!s) s = new (std::nothrow) FDB_SETTINGS;
  if (!s) {
    set_error(ENOMEM);
    return nullptr;
  }
  g_error = 0;
  std::string list = keywords ? keywords : "";
  size_t pos = 0;
  while (pos <= list.size()) {
    size_t e = list.find(',', pos);
    if (e == std::string::npos) e = list.size();
    std::string k = list.substr(pos, e - pos);
    reuse_trim(k.data());
    // The trim edits the characters in place, so the string's size is taken again from the
    // terminator; otherwise a blank entry would not test as empty.
    k.resize(std::strlen(k.c_str()));
    pos = e + 1;
    if (k.empty()) continue;
    // Words act from left to right: "FAST,DEFAULT,IMAGE" leaves only image set, "IMAGE,DEFAULT"
    // leaves nothing set.
    if (!reuse_strcmp_nocase(k.c_str(), "DEFAULT")) {
      *s = FDB_SETTINGS{};
    } else if (!reuse_strcmp_nocase(k.c_str(), "STREAM_TYPE") || !reuse_strcmp_nocase(k.c_str(), "STREAM")) {
      s->stream = true;
    } else if (!reuse_strcmp_nocase(k.c_str(), "SEQUENTIAL")) {
      s->sequential = true;
    } else if (!reuse_strcmp_nocase(k.c_str(), "FAST")) {
      s->fast = true;
    } else if (!reuse_strcmp_nocase(k.c_str(), "IMAGE")) {
      s->image = true;
    } else {
      std::fprintf(stderr, "FDBSET - Invalid keyword: %s\n", k.c_str());
      set_error(EINVAL);
    }
  }
  return s;
}

FDB_SETTINGS* fdb_set_options(FDB_SETTINGS* s, const char* keywords) { return fdb_settings(s, keywords); }
void fdb_settings_free(FDB_SETTINGS* s) { delete s; }

// ---------------------------------------------------------------- specifications

int fdb_merge_spec(char* out, const char* path, const char* def, const char* keys) {
  if (!out) return set_error(EINVAL), 0;
  // Cleared before path and def are read, so out must not be the same buffer as either of them.
  out[0] = '\0';
  int bits = parse_keys(keys);
  if (bits < 0) return set_error(EINVAL), 0;
  std::string r;
  if (bits & P_CAN) {
    // The canonical form needs the parts separately, as the device is put in capitals and the rest
    // in small letters: "c:\Lib\A.Res" becomes "C:\lib\a.res". Each merged part is checked, even
    // one that keys leaves out.
    Parts a = split_spec(path ? path : ""), d = split_spec(def ? def : "");
    Parts m{a.dev.empty() ? d.dev : a.dev, a.dir.empty() ? d.dir : a.dir, a.nam.empty() ? d.nam : a.nam,
            a.typ.empty() ? d.typ : a.typ};
    if (!valid_part(m.dev, true) || !valid_part(m.dir, true) || !valid_part(m.nam, false) ||
        !valid_part(m.typ, false) || m.typ.find('.', 1) != std::string::npos)
      return set_error(EINVAL), 0;
    for (char& c : m.dev)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
    std::string rest;
    if (bits & P_DIR) rest += m.dir;
    if (bits & P_NAM) rest += m.nam;
    if (bits & P_TYP) rest += m.typ;
    for (char& c : rest)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    r = ((bits & P_DEV) ? m.dev : std::string()) + rest;
  } else {
    r = merge(path, def, bits);
  }
  if (r.size() >= static_cast<size_t>(FDB_SPEC_MAX)) return set_error(EINVAL), 0;
  std::memcpy(out, r.c_str(), r.size() + 1);
  g_error = 0;
  return static_cast<int>(r.size());
}

int PFS_fparse(char* out, const char* spec, const char* def, const char* fields) {
  const int length = fdb_merge_spec(out, spec, def, fields);
  if (PFS_debug_level() > 0)
    KRN_print("PFS_fparse %s %s %s = %s\n", spec ? spec : "", def ? def : "", fields ? fields : "",
              length > 0 ? out : "INVALID");
  return length;
}

int path_get_part(char* out, const char* spec, const char* def, const char* fields) {
  return fdb_merge_spec(out, spec, def, fields);
}

int fspec_compose(char* out, const char* spec, const char* def, const char* fields) {
  return fdb_merge_spec(out, spec, def, fields);
}

int fdb_spec_parts(const char* spec) {
  Parts p = split_spec(spec ? spec : "");
  return (p.dev.empty() ? 0 : P_DEV) | (p.dir.empty() ? 0 : P_DIR) | (p.nam.empty() ? 0 : P_NAM) |
         (p.typ.empty() ? 0 : P_TYP);
}

// Unlike fdb_merge_spec this goes through resolve, so logical devices are expanded and the result
// uses '/'. The file need not exist.
int fdb_file_spec(char* out, const char* spec, const char* def) {
  if (!out) return set_error(EINVAL), 0;
  out[0] = '\0';
  if (!spec || !*spec) return set_error(EINVAL), 0;
  std::string r = resolve(spec, def, nullptr);
  if (r.empty() || r.size() >= static_cast<size_t>(FDB_SPEC_MAX)) return set_error(EINVAL), 0;
  std::memcpy(out, r.c_str(), r.size() + 1);
  g_error = 0;
  return static_cast<int>(r.size());
}

// ---------------------------------------------------------------- files

enum { M_NONE = 0, M_READ = 1, M_WRITE = 2, M_UPDATE = 3 };

// One open file, or with f null just a path found by fdb_lookup, which fdb_open_read_record can
// open later.
struct FDB_FILE {
  std::string path;
  std::FILE* f = nullptr;
  int mode = M_NONE;
  bool temporary = false;
  // Set when a read meets the end, not when the position reaches it: fdb_read of exactly the
  // remaining bytes leaves it false.
  bool eof = false;
  FDB_SETTINGS settings;
};

namespace {

bool file_ok(FDB_FILE* f) {
  if (f && f->f) return true;
  set_error(EINVAL);
  return false;
}

FDB_FILE* open_file(const char* kind, const std::string& path, const char* fmode, int mode) {
  FDB_FILE* f = new (std::nothrow) FDB_FILE;
  if (!f) {
    set_error(ENOMEM);
    return nullptr;
  }
  if (kind && *kind) {
    fdb_settings(&f->settings, kind);
    // fdb_settings resets the status on entry, so a value here comes from this kind text. The test
    // comes before fopen, so a bad keyword cannot truncate a file opened with "wb".
    if (g_error) {
      delete f;
      return nullptr;
    }
  }
  if (path.empty()) {
    delete f;
    set_error(EINVAL);
    return nullptr;
  }
  f->path = path;
  f->f = std::fopen(path.c_str(), fmode);
  if (!f->f) {
    int e = errno;
    delete f;
    set_error(e);
    return nullptr;
  }
  struct stat st {};
  // fopen can open a folder for reading, so folders are turned away here, after opening.
  if (fstat(fileno(f->f), &st) == 0 && S_ISDIR(st.st_mode)) {
    std::fclose(f->f);
    delete f;
    set_error(EISDIR);
    return nullptr;
  }
  f->mode = mode;
  g_error = 0;
  return f;
}

}  // namespace

int fdb_lookup(FDB_FILE** record, const char* spec, const char* def) {
  if (record) *record = nullptr;
  if (!spec || !*spec) return set_error(EINVAL), 0;
  std::string p = resolve(spec, def, nullptr);
  if (!qxos::PathExists(p)) return set_error(errno), 0;
  if (record) {
    *record = new (std::nothrow) FDB_FILE;
    if (!*record) return set_error(ENOMEM), 0;
    (*record)->path = p;
  }
  g_error = 0;
  return 1;
}

FDB_FILE* fdb_open_read(const char* kind, const char* path, const char* def, const char* related) {
  if (!path) return set_error(EINVAL), nullptr;
  return open_file(kind, resolve(path, def, related), "rb", M_READ);
}

FDB_FILE* fdb_open_read_record(FDB_FILE* record) {
  if (!record || record->f) return set_error(EINVAL), nullptr;
  record->f = std::fopen(record->path.c_str(), "rb");
  if (!record->f) return set_error(errno), nullptr;
  record->mode = M_READ;
  record->eof = false;
  g_error = 0;
  return record;
}

FDB_FILE* fdb_open_write(const char* kind, const char* path, const char* def, const char* related) {
  if (!path) return set_error(EINVAL), nullptr;
  return open_file(kind, resolve(path, def, related), "wb", M_WRITE);
}

FDB_FILE* fdb_open_update(const char* kind, const char* path, const char* related, int) {
  if (!path) return set_error(EINVAL), nullptr;
  return open_file(kind, resolve(path, nullptr, related), "r+b", M_UPDATE);
}

FDB_FILE* fdb_open_append(const char* kind, const char* path, const char* related, int flags) {
  FDB_FILE* f = fdb_open_update(kind, path, related, flags);
  // The position is set to the end once, here. This is not stdio's append mode: after FPUTP or
  // fdb_rewind, writes go to the new position.
  if (f && std::fseek(f->f, 0, SEEK_END) != 0) {
    set_error(errno);
    fdb_close(f);
    return nullptr;
  }
  return f;
}

FDB_FILE* fdb_open_write_temporary(const char* kind, const char* path, const char* def, const char* related) {
  if (!path) return set_error(EINVAL), nullptr;
  // Opened for reading too: a temporary file is written, rewound and read back before it goes.
  FDB_FILE* f = open_file(kind, resolve(path, def, related), "w+b", M_UPDATE);
  if (f) f->temporary = true;
  return f;
}

// Fewer than n bytes at the end of the file is a success with status 0 and eof set, so callers
// compare the count; EIO comes back with the part already read.
size_t fdb_read(FDB_FILE* f, void* buffer, size_t n) {
  if (!file_ok(f) || (n && !buffer)) return set_error(EINVAL), 0;
  if (f->mode == M_WRITE) return set_error(EBADF), 0;
  size_t got = std::fread(buffer, 1, n, f->f);
  if (got < n) {
    if (std::ferror(f->f)) return set_error(EIO), got;
    f->eof = true;
  }
  g_error = 0;
  return got;
}

// Returns 0 or the error code, not a count. Data may still sit in the stream buffer, so a full
// disk can show up as late as fdb_flush or fdb_close.
int fdb_write(FDB_FILE* f, const void* bytes, size_t n) {
  if (!file_ok(f)) return EINVAL;
  if (f->mode == M_READ) {
    reuse_error("ERROR: Trying to write in a file not opened for write access", kSource, __LINE__);
    return set_error(EBADF);
  }
  if (n && (!bytes || std::fwrite(bytes, 1, n, f->f) != n)) return set_error(errno ? errno : EIO);
  g_error = 0;
  return 0;
}

int fdb_getc(FDB_FILE* f) {
  unsigned char c;
  return fdb_read(f, &c, 1) == 1 ? c : -1;
}

int fdb_putc(FDB_FILE* f, int c) {
  unsigned char b = static_cast<unsigned char>(c);
  return fdb_write(f, &b, 1);
}

int fdb_get_u16(FDB_FILE* f, std::uint16_t* v) {
  unsigned char b[2];
  if (fdb_read(f, b, 2) != 2) return -1;
  if (v) *v = static_cast<std::uint16_t>(b[0] | (b[1] << 8));
  return 0;
}

int fdb_get_i32(FDB_FILE* f, std::int32_t* v) {
  unsigned char b[4];
  if (fdb_read(f, b, 4) != 4) return -1;
  // Assembled unsigned, so that a high top byte does not overflow a signed shift; FE FF FF FF
  // gives -2.
  if (v)
    *v = static_cast<std::int32_t>(std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) |
                                   (std::uint32_t(b[3]) << 24));
  return 0;
}

int fdb_put_u16(FDB_FILE* f, std::uint16_t v) {
  unsigned char b[2] = {static_cast<unsigned char>(v), static_cast<unsigned char>(v >> 8)};
  return fdb_write(f, b, 2) ? -1 : 0;
}

int fdb_put_long(FDB_FILE* f, std::int32_t v) {
  std::uint32_t u = static_cast<std::uint32_t>(v);
  unsigned char b[4] = {static_cast<unsigned char>(u), static_cast<unsigned char>(u >> 8),
                        static_cast<unsigned char>(u >> 16), static_cast<unsigned char>(u >> 24)};
  return fdb_write(f, b, 4) ? -1 : 0;
}

// buffer must hold FDB_LINE_MAX + 1 bytes. Returns the length without the line end: 0 is an empty
// line, -1 the end of the file or an error.
int fdb_read_line(FDB_FILE* f, char* buffer) {
  if (!buffer) return set_error(EINVAL), -1;
  buffer[0] = '\0';
  if (!file_ok(f)) return -1;
  int len = 0;
  int c = std::fgetc(f->f);
  if (c == EOF) {
    // Nothing left to read: the status tells a reader that tests it instead of the answer.
    f->eof = true;
    set_error(std::ferror(f->f) ? EIO : ENODATA);
    return -1;
  }
  // A line ends at LF, at CR LF, or at a lone CR (files written on older Macintosh systems).
  while (c != EOF && c != '\n' && c != '\r') {
    if (len < FDB_LINE_MAX) buffer[len++] = static_cast<char>(c);
    c = std::fgetc(f->f);
  }
  if (c == '\r') {
    // One byte of lookahead tells CR LF from a lone CR: in "a\rb" the b is pushed back for the
    // next call.
    const int after = std::fgetc(f->f);
    if (after != '\n' && after != EOF) std::ungetc(after, f->f);
    c = after == EOF ? EOF : '\n';
  }
  // A last line without a line end is returned with eof already set, so callers must use the text
  // before testing fdb_eof.
  if (c == EOF) f->eof = true;
  buffer[len] = '\0';
  g_error = 0;
  return len;
}

int fdb_eof(FDB_FILE* f) { return f ? f->eof : 1; }

int fdb_skip(FDB_FILE* f, long n) {
  if (!file_ok(f)) return -1;
  if (fseeko(f->f, n, SEEK_CUR) != 0) return set_error(errno), -1;
  g_error = 0;
  return 0;
}

int fdb_rewind(FDB_FILE* f) {
  if (!file_ok(f)) return -1;
  if (fseeko(f->f, 0, SEEK_SET) != 0) return set_error(errno), -1;
  f->eof = false;
  g_error = 0;
  return 0;
}

int fdb_flush(FDB_FILE* f) {
  if (!file_ok(f)) return -1;
  if (std::fflush(f->f) != 0) return set_error(errno), -1;
  g_error = 0;
  return 0;
}

long long fdb_size(FDB_FILE* f) {
  if (!file_ok(f)) return 0;
  // fstat sees only what has reached the file, so buffered writes are flushed first to be counted.
  std::fflush(f->f);
  struct stat st {};
  if (fstat(fileno(f->f), &st) != 0) return set_error(errno), -1;
  g_error = 0;
  return static_cast<long long>(st.st_size);
}

long long FGETP(FDB_FILE* f) {
  if (!file_ok(f)) return -1;
  return static_cast<long long>(ftello(f->f));
}

// A negative position means the end of the file. The argument itself is returned, so the offset
// reached comes from FGETP.
long long FPUTP(FDB_FILE* f, long long position) {
  if (!file_ok(f)) return -1;
  if (f->settings.image) {
    std::fprintf(stderr, "%s - FPUTP on file %s not allowed with image access.\n", "FDB", f->path.c_str());
    set_error(EINVAL);
    return -1;
  }
  int r = position < 0 ? fseeko(f->f, 0, SEEK_END) : fseeko(f->f, static_cast<off_t>(position), SEEK_SET);
  if (r != 0) return set_error(errno), -1;
  f->eof = false;
  g_error = 0;
  return position;
}

const char* fdb_path(const FDB_FILE* f) { return f ? f->path.c_str() : nullptr; }

int fdb_fileno(const FDB_FILE* f) { return f && f->f ? fileno(f->f) : -1; }

// The handle is gone afterwards, even on failure. fclose writes out what is buffered, so its error
// is the last chance to see a failed write.
int fdb_close(FDB_FILE* f) {
  if (!f) return set_error(EINVAL);
  int e = 0;
  if (f->f && std::fclose(f->f) != 0) e = errno;
  f->f = nullptr;
  if (f->temporary) ::unlink(f->path.c_str());
  delete f;
  return set_error(e);
}

void fdb_free(FDB_FILE* f) {
  if (!f) return;
  if (f->f) {
    fdb_close(f);
    return;
  }
  delete f;
}

int fdb_delete(const char* spec) {
  if (!spec || !*spec) return set_error(EINVAL);
  std::string p = resolve(spec, nullptr, nullptr);
  if (p.empty()) return set_error(EINVAL);
  if (::unlink(p.c_str()) != 0) return set_error(errno);
  return set_error(0);
}

int fdb_rename(const char* from, const char* to) {
  if (!from || !to || !*from || !*to) return set_error(EINVAL);
  if (std::rename(resolve(from, nullptr, nullptr).c_str(), resolve(to, nullptr, nullptr).c_str()) != 0)
    return set_error(errno);
  return set_error(0);
}

// Returns the characters used, sign included: "-12x" gives 3 and -12. No leading blanks are
// skipped, and a lone "-" gives 1 with value 0.
int fdb_parse_decimal(const char* text, long* value) {
  if (value) *value = 0;
  if (!text) return 0;
  int n = 0;
  const bool negative = text[0] == '-';
  if (text[0] == '+' || text[0] == '-') n = 1;
  // Held at the magnitude of the negative bound, one above the positive one.
  const unsigned long long limit = static_cast<unsigned long long>(LONG_MAX) + 1;
  unsigned long long magnitude = 0;
  bool digit = false;
  for (; text[n] >= '0' && text[n] <= '9'; ++n) {
    digit = true;
    const unsigned d = static_cast<unsigned>(text[n] - '0');
    // Divides instead of multiplying so that the test cannot overflow. With a 64-bit long and
    // magnitude 922337203685477580, the digit 8 reaches the limit exactly and 9 is held there;
    // once at the limit it stays there while further digits are consumed.
    magnitude = magnitude > (limit - d) / 10 ? limit : magnitude * 10 + d;
  }
  if (digit && value) {
    if (negative)
      *value = magnitude >= limit ? LONG_MIN : -static_cast<long>(magnitude);
    else
      *value = magnitude >= limit ? LONG_MAX : static_cast<long>(magnitude);
  }
  return n;
}

int fdb_parse_hex(const char* text, unsigned long* value) {
  if (value) *value = 0;
  if (!text) return 0;
  std::uint32_t v = 0;
  int n = 0;
  for (;; ++n) {
    const char c = text[n];
    unsigned d;
    if (c >= '0' && c <= '9')
      d = static_cast<unsigned>(c - '0');
    else if (c >= 'a' && c <= 'f')
      d = static_cast<unsigned>(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      d = static_cast<unsigned>(c - 'A' + 10);
    else
      break;
    // Older digits fall off the top, so the last eight count: "123456789" gives 0x23456789.
    v = static_cast<std::uint32_t>(v << 4) | d;
  }
  if (value) *value = v;
  return n;
}

// ---------------------------------------------------------------- listings

namespace {

// Sorted full paths of folder's entries whose names match pattern; dot names skipped when
// skip_dot. false with the error value when the folder cannot be read.
bool list_folder(const std::string& folder, const std::string& pattern, bool skip_dot, bool mark_dirs,
                 std::vector<std::string>& out) {
  std::vector<qxos::DirEntry> entries;
  // An empty folder is read as "." while the prefix stays empty, so the results are bare names
  // without "./".
  if (!qxos::ListDirectory(folder.empty() ? "." : folder, entries)) {
    set_error(errno);
    return false;
  }
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  for (const qxos::DirEntry& e : entries) {
    if (skip_dot && e.name[0] == '.') continue;
    if (::fnmatch(pattern.c_str(), e.name.c_str(), 0) != 0) continue;
    std::string full = prefix + e.name;
    if (mark_dirs && e.isDirectory) full += '/';
    // Longer paths are left out, because fdb_dir_next and dirlist_next rely on each path fitting a
    // buffer of FDB_PATH_BUFFER bytes.
    if (full.size() < static_cast<size_t>(FDB_PATH_BUFFER)) out.push_back(std::move(full));
  }
  g_error = 0;
  return true;
}

}  // namespace

struct FDB_DIR {
  std::vector<std::string> paths;
  size_t next = 0;
};

// Given a listing, it refills that one from the start; if the folder cannot be read, null is
// returned and the given listing stays as it was. Dot names are included and folders end in '/'.
FDB_DIR* fdb_dir_open(FDB_DIR* listing, const char* pattern, const char* def) {
  std::string spec = resolve(pattern ? pattern : "", def, nullptr);
  std::string folder, pat;
  size_t slash = spec.rfind('/');
  if (slash == std::string::npos) {
    pat = spec;
  } else {
    folder = spec.substr(0, slash + 1);
    pat = spec.substr(slash + 1);
  }
  if (pat.empty()) pat.push_back('*');  // (assigning a literal here trips a GCC 12 -Wrestrict false positive)
  std::vector<std::string> paths;
  if (!list_folder(folder, pat, false, true, paths)) return nullptr;
  FDB_DIR* l = listing ? listing : new (std::nothrow) FDB_DIR;
  if (!l) return set_error(ENOMEM), nullptr;
  l->paths = std::move(paths);
  l->next = 0;
  return l;
}

int fdb_dir_next(FDB_DIR* l, char* path) {
  if (path) path[0] = '\0';
  if (!l || l->next >= l->paths.size() || !path) return 0;
  const std::string& p = l->paths[l->next++];
  std::memcpy(path, p.c_str(), p.size() + 1);
  return static_cast<int>(p.size());
}

void fdb_dir_free(FDB_DIR* l) { delete l; }

struct DIRLIST {
  std::vector<std::string> paths;
  size_t next = 0;
};

DIRLIST* dirlist_new(const void*, const char* folder, const char* pattern) {
  std::string dir = to_system(folder ? folder : "");
  std::string pat = pattern && *pattern ? pattern : "*";
  size_t slash = dir.rfind('/');
  std::string last = slash == std::string::npos ? dir : dir.substr(slash + 1);
  if (last.find('*') != std::string::npos) {
    pat = last;
    dir = slash == std::string::npos ? std::string() : dir.substr(0, slash);
  }
  while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
  DIRLIST* l = new (std::nothrow) DIRLIST;
  if (!l) return set_error(ENOMEM), nullptr;
  list_folder(dir, pat, true, false, l->paths);  // a missing folder gives an empty listing
  return l;
}

int dirlist_next(DIRLIST* l, char* path) {
  if (!l || !path || l->next >= l->paths.size()) return 0;
  const std::string& p = l->paths[l->next++];
  std::memcpy(path, p.c_str(), p.size() + 1);
  return 1;
}

int dirlist_free(DIRLIST* l) {
  delete l;
  return 0;
}

// Earlier trees win. With trees "/a" and "/b" and "x.res" only in the second, it returns 1 and
// "/b/x.res". Null trees are passed over, and a null out makes it a plain search.
int fdb_search_trees(char* out, const char* const* trees, int tree_count, const char* name) {
  if (out) out[0] = '\0';
  if (!trees || !name || !*name) return set_error(EINVAL), -1;
  for (int i = 0; i < tree_count; ++i) {
    if (!trees[i]) continue;
    std::string p = trees[i];
    if (!p.empty() && !is_sep(p.back())) p += '/';
    p = to_system(p + name);
    if (qxos::PathExists(p)) {
      if (out) {
        if (p.size() >= static_cast<size_t>(FDB_PATH_BUFFER)) return set_error(ENAMETOOLONG), -1;
        std::memcpy(out, p.c_str(), p.size() + 1);
      }
      g_error = 0;
      return i;
    }
  }
  set_error(ENOENT);
  return -1;
}

// path is used as it stands, without resolve: no logical device, no backslash change.
int fdb_write_file_atomic(const char* path, const void* data, size_t size) {
  if (!path || !*path || (size && !data)) return set_error(EINVAL);
  if (!qxos::WriteFileAtomically(path, data, size, true)) return set_error(errno);
  return set_error(0);
}
