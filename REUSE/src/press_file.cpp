// Press settings files: see press_file.h.
#include "reuse/press_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <new>
#include <random>

namespace {

// Decides both the syntax and the storage: kInt and kFlag occupy an int32_t, kByteFlag one byte,
// and kReal a double.
enum Kind { kInt, kFlag, kByteFlag, kReal };

// Fields are copied by offset without a type check, so kind has to agree with the field's real
// type in PRESS_SETTINGS.
struct Line {
  const char* key;  // the template's text before the value, blanks included
  Kind kind;
  size_t offset;
};

#define PRESS_FIELD(key, kind, field) \
  { key, kind, offsetof(PRESS_SETTINGS, field) }

// The order is the file format: Parse expects the lines in this sequence, with the first
// kPRESS_FirstGenerationLines of them required. Inserting or moving an entry would make existing
// files fail or lose their later values.
const Line kLines[kPRESS_LineCount] = {
    PRESS_FIELD("Version: ", kInt, version),
    PRESS_FIELD("IsFlexo: ", kFlag, is_flexo),
    PRESS_FIELD("FirstDot: ", kInt, first_dot),
    PRESS_FIELD("HasDarkening: ", kFlag, has_darkening),
    PRESS_FIELD("FirstDotDarkening: ", kReal, first_dot_darkening),
    PRESS_FIELD("DarkeningRange: ", kReal, darkening_range),
    PRESS_FIELD("HasTAC: ", kFlag, has_tac),
    PRESS_FIELD("TACLimit: ", kReal, tac_limit),
    PRESS_FIELD("HasDeviation: ", kFlag, has_deviation),
    PRESS_FIELD("DeviationDistance: ", kReal, deviation_distance),
    PRESS_FIELD("CheckAngleDifference30: ", kByteFlag, check_angle_difference_30),
    PRESS_FIELD("CheckDifferentRulings: ", kByteFlag, check_different_rulings),
    PRESS_FIELD("CheckSameAngles: ", kByteFlag, check_same_angles),
    PRESS_FIELD("CheckDifferentDotshape: ", kByteFlag, check_different_dot_shape),
    PRESS_FIELD("ExcludeMinLuminance: ", kByteFlag, exclude_min_luminance),
    PRESS_FIELD("ExcludeMaxLuminance: ", kByteFlag, exclude_max_luminance),
    PRESS_FIELD("MinLuminanceValue: ", kInt, min_luminance_value),
    PRESS_FIELD("MaxLuminanceValue: ", kInt, max_luminance_value),
    PRESS_FIELD("ExcludeMinDensity: ", kByteFlag, exclude_min_density),
    PRESS_FIELD("ExcludeMaxDensity: ", kByteFlag, exclude_max_density),
    PRESS_FIELD("MinDensityValue: ", kReal, min_density_value),
    PRESS_FIELD("MaxDensityValue: ", kReal, max_density_value),
    PRESS_FIELD("Minimum Dot Gain: ", kReal, dot_gain[0]),
    PRESS_FIELD("25 Dot Gain: ", kReal, dot_gain[1]),
    PRESS_FIELD("50 Dot Gain: ", kReal, dot_gain[2]),
    PRESS_FIELD("75 Dot Gain: ", kReal, dot_gain[3]),
    PRESS_FIELD("Maximum Dot Gain: ", kReal, dot_gain[4]),
};

#undef PRESS_FIELD

// '\r' counts as blank, so lines ending in "\r\n" need no treatment of their own.
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The lines of a text one at a time, blank lines skipped; a line longer than kPRESS_LineMax
// ends the reading as damaged.
class LineSource {
 public:
  virtual ~LineSource() = default;
  // 1 a line in out, 0 the end, -1 a line beyond the bound.
  virtual int Next(std::string& out) = 0;
};

// Reads from the caller's memory without copying it, so the text must outlive the object. It needs
// no terminator, as size sets the end.
class TextLines : public LineSource {
 public:
  TextLines(const char* text, size_t size) : text_(text), size_(size) {}
  int Next(std::string& out) override {
    for (;;) {
      if (pos_ >= size_) return 0;
      const char* start = text_ + pos_;
      const void* nl = std::memchr(start, '\n', size_ - pos_);
      // A last line without a newline runs to the end of the text and is still delivered.
      const size_t length = nl ? static_cast<size_t>(static_cast<const char*>(nl) - start) : size_ - pos_;
      if (length > static_cast<size_t>(kPRESS_LineMax)) return -1;
      pos_ += length + (nl ? 1 : 0);
      out.assign(start, length);
      if (!std::all_of(out.begin(), out.end(), IsBlank)) return 1;
    }
  }

 private:
  const char* text_;
  size_t size_;
  size_t pos_ = 0;
};

class FileLines : public LineSource {
 public:
  explicit FileLines(std::FILE* file) : file_(file) {}
  int Next(std::string& out) override {
    for (;;) {
      out.clear();
      int c;
      // Tells the real end of the file, where nothing was read, from an empty line, where at least
      // the newline was.
      bool any = false;
      while ((c = std::fgetc(file_)) != EOF) {
        any = true;
        if (c == '\n') break;
        // A line of exactly kPRESS_LineMax characters passes and one more fails, the newline not
        // counted, which is the same bound as in TextLines.
        if (out.size() >= static_cast<size_t>(kPRESS_LineMax)) return -1;
        out.push_back(static_cast<char>(c));
      }
      if (!any) return 0;
      if (!std::all_of(out.begin(), out.end(), IsBlank)) return 1;
      if (c == EOF) return 0;
    }
  }

 private:
  std::FILE* file_;
};

// The value text of a line when it starts with key: every blank of the key matches any run
// of blanks, none included; the value may be preceded by blanks.
bool MatchKey(const std::string& line, const char* key, size_t* value_start) {
  size_t i = 0;
  for (const char* k = key; *k; ++k) {
    if (*k == ' ') {
      while (i < line.size() && IsBlank(line[i])) ++i;
    } else {
      if (i >= line.size() || line[i] != *k) return false;
      ++i;
    }
  }
  while (i < line.size() && IsBlank(line[i])) ++i;
  *value_start = i;
  return true;
}

// Parses one line into its field. 1 matched, 0 not matched.
int MatchLine(const std::string& line, const Line& spec, PRESS_SETTINGS* record) {
  size_t pos;
  if (!MatchKey(line, spec.key, &pos)) return 0;
  const char* first = line.data() + pos;
  const char* last = line.data() + line.size();
  // from_chars does not accept a leading '+', so it is stepped over by hand.
  if (first < last && *first == '+') ++first;
  if (first >= last) return 0;
  char* field = reinterpret_cast<char*>(record) + spec.offset;
  const char* end;
  if (spec.kind == kReal) {
    // Reals are read in float precision and then widened, so 0.1 is stored as about 0.1000000015.
    // That does not compare equal to the double 0.1 in PRESSFILE_equal.
    float value = 0;
    auto [p, ec] = std::from_chars(first, last, value, std::chars_format::general);
    // A number outside float's range is reported through ec, while "inf" and "nan" parse
    // successfully and are refused by isfinite.
    if (ec != std::errc() || !std::isfinite(value)) return 0;
    end = p;
    if (!std::all_of(end, last, IsBlank)) return 0;
    const double widened = value;
    std::memcpy(field, &widened, sizeof widened);
    return 1;
  }
  if (first > line.data() + pos && (*first == '-' || *first == '+')) return 0;  // "+-5"
  int32_t value = 0;
  auto [p, ec] = std::from_chars(first, last, value);
  if (ec != std::errc()) return 0;
  end = p;
  // Only blanks may follow the number: "12.5" stops at the '.' and is refused for a whole number.
  // One too large for int32_t has already failed above.
  if (!std::all_of(end, last, IsBlank)) return 0;
  if (spec.kind == kByteFlag) {
    const uint8_t flag = value != 0 ? 1 : 0;
    std::memcpy(field, &flag, sizeof flag);
  } else {
    // A flag is stored as 0 or 1 whatever non-zero number the file gives, while a plain number is
    // kept as it is.
    const int32_t stored = spec.kind == kFlag ? (value != 0 ? 1 : 0) : value;
    std::memcpy(field, &stored, sizeof stored);
  }
  return 1;
}

// Returns a new record that the caller releases with PRESSFILE_free, or null when the name is
// refused, a required line does not match or memory runs out.
PRESS_SETTINGS* Parse(LineSource& source, const char* name) {
  PRESS_SETTINGS read;
  if (!PRESSFILE_init(&read, name)) return nullptr;
  std::string line;
  for (int i = 0; i < kPRESS_FirstGenerationLines; ++i) {
    if (source.Next(line) != 1 || !MatchLine(line, kLines[i], &read)) return nullptr;
  }
  // The file's number only has to be positive. The version kept depends on the lines found: the
  // first one if the later lines are incomplete, the current one if all matched.
  if (read.version <= 0) return nullptr;
  read.version = kPRESS_VersionFirst;
  int matched = kPRESS_FirstGenerationLines;
  // The later lines are taken into a copy so that a damaged line leaves its field's default.
  PRESS_SETTINGS next = read;
  // Reading stops at the first later line that is missing or does not match. Good lines after it
  // are not looked at, and their fields keep the defaults from PRESSFILE_init.
  while (matched < kPRESS_LineCount && source.Next(line) == 1 && MatchLine(line, kLines[matched], &next)) {
    read = next;
    ++matched;
  }
  if (matched == kPRESS_LineCount) read.version = kPRESS_VersionCurrent;
  PRESS_SETTINGS* record = new (std::nothrow) PRESS_SETTINGS;
  if (record) *record = read;
  return record;
}

bool FileExists(const char* path) {
  std::FILE* f = std::fopen(path, "r");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// Writes text to path through a temporary in the same folder renamed over it, so a failed
// save keeps the previous file. The temporary's name does not grow with the entry's: it is
// ".press-" and six hexadecimal digits, so an entry as long as the file system takes (255
// bytes with ".press") can still be written. Its leading '.' keeps it out of the listing.
// Every write, the sync and the close are checked; on any failure the temporary is removed.
bool WriteThroughTemporary(const std::string& path, const std::string& text) {
  const size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  static std::atomic<unsigned> counter{0};
  // Each thread has its own generator, so no lock is needed; the atomic counter is shared between
  // them.
  thread_local std::mt19937 rng(std::random_device{}() ^ static_cast<unsigned>(::getpid()));
  std::string temp;
  int fd = -1;
  for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
    char suffix[16];
    // The mask limits the number to six hexadecimal digits, so the text takes 7 + 6 characters and
    // a terminator, 14 of the 16 bytes.
    std::snprintf(suffix, sizeof suffix, ".press-%06x", (static_cast<unsigned>(rng()) + counter++) & 0xFFFFFFu);
    temp = folder + suffix;
    // O_EXCL refuses a name that is already there, which leads to another attempt with a new name.
    // Other errors would recur, so they end the loop.
    fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0 && errno != EEXIST) break;
  }
  if (fd < 0) return false;
  // A replaced file keeps its permission bits.
  struct stat st {};
  // When there is no file to replace, the new one keeps the mode it was created with, 0666 less
  // the umask.
  if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::fchmod(fd, st.st_mode & 07777);
  bool ok = true;
  const char* data = text.data();
  size_t left = text.size();
  while (ok && left > 0) {
    const ssize_t n = ::write(fd, data, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    data += n;
    left -= static_cast<size_t>(n);
  }
  // The text is flushed before the rename, so that the old file is not given up for contents not
  // yet stored.
  if (ok && ::fsync(fd) != 0) ok = false;
  if (::close(fd) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), path.c_str()) != 0) ok = false;
  if (!ok) {
    // unlink may change errno, and the caller should find the reason for the failure there.
    const int e = errno;
    ::unlink(temp.c_str());
    errno = e;
  }
  return ok;
}

}  // namespace

// Returns 0 and leaves the record untouched when the name with its terminator does not fit the
// field; names are never cut.
int PRESSFILE_init(PRESS_SETTINGS* record, const char* name) {
  if (!record || !name) return 0;
  const size_t length = std::strlen(name);
  if (length >= static_cast<size_t>(kPRESS_NameField)) return 0;
  // Fields not set below start at zero by this, among them the five dot_gain values.
  std::memset(record, 0, sizeof *record);
  std::memcpy(record->name, name, length + 1);
  record->version = kPRESS_VersionCurrent;
  record->is_flexo = 0;
  record->first_dot = 1;
  record->has_darkening = 0;
  record->first_dot_darkening = 10.0;
  record->darkening_range = 50.0;
  record->has_tac = 0;
  record->tac_limit = 270.0;
  record->has_deviation = 0;
  record->deviation_distance = 0.1;
  record->check_angle_difference_30 = 1;
  record->check_different_rulings = 1;
  record->check_same_angles = 1;
  record->check_different_dot_shape = 1;
  record->exclude_min_luminance = 1;
  record->exclude_max_luminance = 1;
  record->min_luminance_value = 0;
  record->max_luminance_value = 85;
  record->exclude_min_density = 1;
  record->exclude_max_density = 1;
  record->min_density_value = 5.0;
  record->max_density_value = 95.0;
  return 1;
}

// Compares the name and the fields listed in kLines, so padding bytes cannot make equal records
// differ. Flags are compared as stored: 1 and 2 differ here, though both are written as 1.
bool PRESSFILE_equal(const PRESS_SETTINGS& a, const PRESS_SETTINGS& b) {
  if (std::strcmp(a.name, b.name) != 0) return false;
  for (const Line& line : kLines) {
    const char* fa = reinterpret_cast<const char*>(&a) + line.offset;
    const char* fb = reinterpret_cast<const char*>(&b) + line.offset;
    const size_t size = line.kind == kReal ? sizeof(double) : line.kind == kByteFlag ? 1 : sizeof(int32_t);
    // Compared as numbers and not as bytes, so 0.0 equals -0.0 and a NaN equals nothing.
    if (line.kind == kReal) {
      double da, db;
      std::memcpy(&da, fa, sizeof da);
      std::memcpy(&db, fb, sizeof db);
      if (da != db) return false;
    } else if (std::memcmp(fa, fb, size) != 0) {
      return false;
    }
  }
  return true;
}

PRESS_SETTINGS* PRESSFILE_parse(const char* text, size_t size, const char* name) {
  // A null text is accepted only with size 0 and is then read as an empty one.
  if (!text && size) return nullptr;
  TextLines lines(text ? text : "", size);
  return Parse(lines, name);
}

// The file remains the caller's to close, and reading starts at its current position.
PRESS_SETTINGS* PRESSFILE_read(std::FILE* file, const char* name) {
  if (!file) return nullptr;
  FileLines lines(file);
  return Parse(lines, name);
}

// The name is stored in the record as given; it is not taken from the path.
PRESS_SETTINGS* PRESSFILE_load(const char* path, const char* name) {
  if (!path || !*path) return nullptr;
  std::FILE* file = std::fopen(path, "r");
  if (!file) return nullptr;
  PRESS_SETTINGS* record = PRESSFILE_read(file, name);
  std::fclose(file);
  return record;
}

// Clearing the caller's pointer makes a second call harmless, since deleting null does nothing.
void PRESSFILE_free(PRESS_SETTINGS** record) {
  if (!record) return;
  delete *record;
  *record = nullptr;
}

// Writes the lines in table order, as Parse expects them, for example "FirstDot: 1" and "TACLimit:
// 270.000000", each ending in "\r\n".
std::string PRESSFILE_format(const PRESS_SETTINGS& record) {
  std::string out;
  char buffer[kPRESS_LineMax];
  for (const Line& line : kLines) {
    const char* field = reinterpret_cast<const char*>(&record) + line.offset;
    int n;
    if (line.kind == kReal) {
      double value;
      std::memcpy(&value, field, sizeof value);
      // "%f" writes six decimals, so 0.0000001 is saved as 0.000000.
      n = std::snprintf(buffer, sizeof buffer, "%s%f\r\n", line.key, value);
    } else if (line.kind == kByteFlag) {
      n = std::snprintf(buffer, sizeof buffer, "%s%d\r\n", line.key, static_cast<int>(*field != 0));
    } else {
      int32_t value;
      std::memcpy(&value, field, sizeof value);
      if (line.kind == kFlag) value = value != 0;
      n = std::snprintf(buffer, sizeof buffer, "%s%d\r\n", line.key, static_cast<int>(value));
    }
    // A value too long for a line (a real beyond 10^300) is written as the line bound allows;
    // such a file reads back without its later lines, never past its buffer.
    if (n > 0) out.append(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
  }
  return out;
}

// Returns 1 when the file was written and 0 otherwise. With overwrite zero, a file that is already
// there is left alone and counts as a failure.
int PRESSFILE_write(const char* path, const PRESS_SETTINGS& record, int overwrite) {
  if (!path || !*path) return 0;
  if (!overwrite && FileExists(path)) return 0;
  const std::string text = PRESSFILE_format(record);
  return WriteThroughTemporary(path, text) ? 1 : 0;
}

bool PRESSFILE_valid_name(const char* name) {
  if (!name || !*name) return false;
  const size_t length = std::strlen(name);
  if (length >= static_cast<size_t>(kPRESS_NameField)) return false;
  // Separators are refused so that the name stays a single entry of the folder PRESSFILE_path
  // joins it to.
  return !std::strchr(name, '/') && !std::strchr(name, '\\');
}

// Folder "/p" and name "a" give "/p/a.press". out must hold kPRESS_PathMax bytes, and it is
// emptied first, so every failure after that leaves an empty string.
int PRESSFILE_path(char* out, const char* folder, const char* name) {
  if (!out) return 0;
  out[0] = '\0';
  if (!folder || !*folder || !PRESSFILE_valid_name(name)) return 0;
  std::string path(folder);
  if (path.back() != '/') path += '/';
  path += name;
  path += ".press";
  if (path.size() >= static_cast<size_t>(kPRESS_PathMax)) return 0;
  std::memcpy(out, path.c_str(), path.size() + 1);
  return 1;
}

bool PRESSFILE_is_press_file(const char* file_name) {
  if (!file_name || !*file_name || file_name[0] == '.') return false;
  const size_t length = std::strlen(file_name);
  // ".press" takes six characters, so seven requires at least one character of name before it.
  return length >= 7 && std::strcmp(file_name + length - 6, ".press") == 0;
}

// Returns the names without ".press", ready to be passed to PRESSFILE_path. A folder that cannot
// be opened gives an empty list, the same as one without press files.
std::vector<std::string> PRESSFILE_list(const char* folder) {
  std::vector<std::string> files;
  if (!folder || !*folder) return files;
  DIR* dir = ::opendir(folder);
  if (!dir) return files;
  while (const dirent* entry = ::readdir(dir)) {
    if (PRESSFILE_is_press_file(entry->d_name)) files.emplace_back(entry->d_name);
  }
  ::closedir(dir);
  std::sort(files.begin(), files.end(), [](const std::string& a, const std::string& b) {
    const int c = ::strcasecmp(a.c_str(), b.c_str());
    // Names that differ only in case fall back to byte order, "A" before "a", so the result does
    // not depend on the order in which the folder is read.
    return c != 0 ? c < 0 : a < b;
  });
  // Cut only after sorting, so the suffix takes part in the order: "a b" comes before "a" because
  // a blank sorts before '.'.
  for (std::string& f : files) f.resize(f.size() - 6);
  return files;
}
