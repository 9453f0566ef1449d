// The run settings: command line, parameter file and STAGERUN_ environment variables; the usage
// text; the environment the batch file inherits; the exit-status mapping.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <fstream>
#include <iterator>

#include "stagerun/stagerun.h"

// Builds one Settings from several sources, a later source overriding an earlier one. ReadSettings
// takes the command line or the parameter file that replaces it, adds the extra options, hands
// them in order to ReadOption, and then applies the variables. The Environment is input and output
// at once: a -d changes it immediately, so later options and the closing variable checks see the
// new value. The first ReadResult other than kOk ends the reading. The helpers for names, argument
// splitting and the countdown text also serve RunBatch and the progress model.
extern char** environ;

namespace stagerun {

// A Linux exit status has 8 bits, so the runner's own codes are mapped to fixed small numbers and
// other codes keep their low byte: 257 becomes 1, and -1 becomes 255.
int LinuxExitStatus(int code) {
  switch (code) {
    case kExitUsage:
      return 2;
    case kExitRunFailed:
      return 125;
    case kExitWelcomeLeft:
      return 124;
    default:
      return code & 0xff;
  }
}

// The order of the tests is the precedence: minimal wins over everything, and fullInfoSmall counts
// only together with fullInfo. Full info with oversize gives 101; fullInfoSmall alone still gives
// 104.
int ProgressTemplate(const Settings& s) {
  if (s.minimal) return 105;
  if (s.fullInfo && s.fullInfoSmall) return s.oversize ? 107 : 106;
  if (s.fullInfo) return s.oversize ? 101 : 102;
  return s.oversize ? 103 : 104;
}

// ---------------------------------------------------------------- environment
Environment Environment::FromProcess() {
  Environment env;
  // Copies the strings, so later changes to this object do not touch the process's own
  // environment.
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) env.entries_.emplace_back(*e);
  return env;
}

namespace {
// The "=" must follow the name directly, so that PATH does not match "PATHEXT=x". The size test
// comes first and keeps the index in range.
bool IsEntryOf(const std::string& entry, std::string_view name) {
  return entry.size() > name.size() && entry.compare(0, name.size(), name) == 0 && entry[name.size()] == '=';
}
}  // namespace

// Returns the whole entry, "NAME=value", so callers skip name.size() + 1 characters to reach the
// value. The pointer is good only until the environment is next changed by Set, Put or Remove.
// Null means not defined; a defined but empty variable is not null.
const std::string* Environment::Find(std::string_view name) const {
  for (const std::string& e : entries_)
    if (IsEntryOf(e, name)) return &e;
  return nullptr;
}

// Removes duplicates of the name too, whereas Find and Set stop at the first one.
void Environment::Remove(std::string_view name) {
  std::erase_if(entries_, [&](const std::string& e) { return IsEntryOf(e, name); });
}

void Environment::Set(std::string_view name, std::string_view value) {
  std::string entry = std::string(name) + "=" + std::string(value);
  for (std::string& e : entries_)
    if (IsEntryOf(e, name)) {
      e = std::move(entry);
      return;
    }
  entries_.push_back(std::move(entry));
}

// The first "=" divides name from value: "A=b=c" sets A to "b=c", and "A=" removes A. Text without
// "=" or with an empty name is ignored.
void Environment::Put(std::string_view definition) {
  const std::size_t eq = definition.find('=');
  if (eq == std::string_view::npos || eq == 0) return;
  const std::string_view name = definition.substr(0, eq), value = definition.substr(eq + 1);
  if (value.empty())
    Remove(name);
  else
    Set(name, value);
}

// A reference %NAME% to a defined variable becomes its value. When the name is empty or not
// defined, the first "%" and the name stay as written and the closing "%" may open the next
// reference; a "%" without a closing one stays too.
bool ExpandEnvironment(std::string_view text, const Environment& env, std::string& out) {
  // Built apart from out, which stays unchanged when the expansion grows too long.
  std::string result;
  std::size_t i = 0;
  while (i < text.size()) {
    const char c = text[i];
    if (c == '%') {
      const std::size_t close = text.find('%', i + 1);
      if (close == std::string_view::npos) {
        result.append(text.substr(i));
        break;
      }
      const std::string_view name = text.substr(i + 1, close - i - 1);
      const std::string* entry = name.empty() ? nullptr : env.Find(name);
      if (entry != nullptr) {
        // Skips the name and its "=". The inserted value is not scanned again, so a reference
        // inside it stays as text.
        result.append(*entry, name.size() + 1);
        i = close + 1;
      } else {
        // With just A defined, as 1, "%X%A%" first yields "%X"; the second "%" then opens "%A%",
        // and the result is "%X1". Since close lies beyond i, the loop moves on even for an empty
        // name.
        result.append(text.substr(i, close - i));
        i = close;
      }
    } else {
      result.push_back(c);
      ++i;
    }
    if (result.size() > limits::kExpansion) return false;
  }
  // Needed again because the break for an unclosed "%" skips the test inside the loop.
  if (result.size() > limits::kExpansion) return false;
  out = std::move(result);
  return true;
}

// ---------------------------------------------------------------- paths
namespace {
// strchr also finds the terminating NUL of its list, hence the second test. The colon is in the
// list, so NormalizePath must take a drive's colon into the prefix before it checks the rest.
bool NotAllowedInPath(char c) { return std::strchr(":*?\"<>|", c) != nullptr && c != '\0'; }
bool HasNotAllowed(std::string_view s) {
  for (char c : s)
    if (NotAllowedInPath(c)) return true;
  return false;
}
}  // namespace

// Works on the text alone, without looking at the file system. Returns 0 on success, 2 for a bad
// server or share and 3 for a character that is not allowed; out is written only on 0. For example
// "C:\a\.\b\..\c/" becomes "C:\a\c".
int NormalizePath(std::string_view in, std::string& out, bool shareOptional) {
  if (in.empty()) {
    out.clear();
    return 0;
  }
  std::string prefix;
  std::string_view rest = in;
  if (in.size() >= 2) {
    if (std::isalpha(static_cast<unsigned char>(in[0])) && in[1] == ':') {
      prefix = in.substr(0, 2);
      rest = in.substr(2);
    } else if (in[0] == '\\' && in[1] == '\\') {
      if (in.size() > 2 && in[2] == '\\') return 2;
      // find gives npos when no separator follows, and min turns that into the end of the text. In
      // "\\srv\share\x" serverEnd is 5 and shareEnd 11, so the prefix is "\\srv\share" and "\x" is
      // left as the rest.
      const std::size_t serverEnd = std::min(in.find('\\', 2), in.size());
      const std::string_view server = in.substr(2, serverEnd - 2);
      if (server.empty() || HasNotAllowed(server)) return 2;
      prefix = "\\\\" + std::string(server);
      rest = in.substr(serverEnd);
      if (serverEnd < in.size()) {
        const std::size_t shareEnd = std::min(in.find('\\', serverEnd + 1), in.size());
        const std::string_view share = in.substr(serverEnd + 1, shareEnd - serverEnd - 1);
        if (share.empty()) {
          if (!shareOptional) return 2;
        } else {
          if (HasNotAllowed(share)) return 2;
          prefix += "\\" + std::string(share);
          rest = in.substr(shareEnd);
        }
      } else if (!shareOptional) {
        return 2;
      }
    }
  }
  std::string result = prefix;
  // The root separator is written here because the loop below drops empty parts and would lose it.
  if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) {
    result.push_back('\\');
    rest.remove_prefix(1);
  }
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  // Runs one step past the last character so that the end of the text closes the last part; the
  // tests of i must therefore stand before rest[i].
  for (std::size_t i = 0; i <= rest.size(); ++i) {
    if (i < rest.size() && NotAllowedInPath(rest[i])) return 3;
    if (i == rest.size() || rest[i] == '\\' || rest[i] == '/') {
      const std::string_view part = rest.substr(start, i - start);
      start = i + 1;
      if (part.empty() || part == ".") continue;  // runs of separators, a trailing one, "."
      if (part == "..") {
        // With no part left to drop, ".." simply falls away: "\a\..\..\b" gives "\b".
        if (!parts.empty()) parts.pop_back();
        continue;
      }
      parts.push_back(part);
    }
  }
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) result.push_back('\\');
    result.append(parts[i]);
  }
  out = std::move(result);
  return 0;
}

// A value that is no valid path comes back exactly as written, its %NAME% references included:
// "10:30" has a colon that belongs to no drive, so it stays "10:30". This lets -d use the function
// for any kind of value, while "a//b/../c" becomes "a/c".
std::string NormalizedValue(std::string_view value, const Environment& env) {
  std::string expanded, normalised;
  if (!ExpandEnvironment(value, env, expanded) || NormalizePath(expanded, normalised, false) != 0)
    return std::string(value);
  // NormalizePath joins with backslashes; file names here need forward slashes.
  for (char& c : normalised)
    if (c == '\\') c = '/';
  return normalised;
}

// ---------------------------------------------------------------- command lines
std::vector<std::string> SplitCommandLine(std::string_view line, bool firstIsProgram) {
  std::vector<std::string> args;
  std::size_t i = 0;
  const std::size_t n = line.size();
  auto blank = [](char c) { return c == ' ' || c == '\t'; };
  if (firstIsProgram && n > 0) {
    std::string program;
    // In the program name backslashes have no special meaning: a quoted name runs to the next
    // quote, or to the end of the line if there is none.
    if (line[0] == '"') {
      const std::size_t close = line.find('"', 1);
      program = line.substr(1, (close == std::string_view::npos ? n : close) - 1);
      i = close == std::string_view::npos ? n : close + 1;
    } else {
      while (i < n && !blank(line[i])) program.push_back(line[i++]);
    }
    args.push_back(std::move(program));
  }
  for (;;) {
    while (i < n && blank(line[i])) ++i;
    if (i >= n) break;
    std::string arg;
    bool quoted = false;
    // Blanks end an argument only outside quotes, and an unclosed quote runs to the end of the
    // line. A lone pair of quotes still yields an empty argument, because the push after this loop
    // does not look at the length.
    while (i < n) {
      const char c = line[i];
      if (!quoted && blank(c)) break;
      if (c == '\\') {
        // Backslashes count as escapes only in front of a quote, so C:\dir stays as it is. Before
        // a quote each pair gives one backslash, and an odd one left over makes the quote literal:
        // three and a quote give \" in the argument. After an even number the quote is left for
        // the next round, which opens or closes the quoted part.
        std::size_t k = 0;
        while (i < n && line[i] == '\\') ++k, ++i;
        if (i < n && line[i] == '"') {
          arg.append(k / 2, '\\');
          if (k % 2 == 1) {
            arg.push_back('"');
            ++i;
          }
        } else {
          arg.append(k, '\\');
        }
      } else if (c == '"') {
        // Two quotes inside a quoted part give one quote and leave the part open: "a""b" reads as
        // a"b.
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg.push_back('"');
          i += 2;
        } else {
          quoted = !quoted;
          ++i;
        }
      } else {
        arg.push_back(c);
        ++i;
      }
    }
    args.push_back(std::move(arg));
  }
  return args;
}

// ---------------------------------------------------------------- countdown text
namespace {
// The one integer conversion of a countdown template: its position, its length and its format.
struct Conversion {
  // npos in at means that the template has no conversion.
  std::size_t at = std::string_view::npos, length = 0;
};

// Scans a template; false on any conversion but one integer conversion.
bool ScanTemplate(std::string_view text, Conversion& conv) {
  // FormatCountdown hands the accepted piece to snprintf as its format with a single integer
  // argument. Anything let through here that reads another type or a second argument would be
  // undefined behaviour there.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') continue;
    const std::size_t start = i++;
    if (i < text.size() && text[i] == '%') continue;
    while (i < text.size() && std::strchr("-+ 0#", text[i]) != nullptr && text[i] != '\0') ++i;
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    // Two width digits keep the output well inside FormatCountdown's buffer. A precision or a
    // length modifier fails as well, since "." and "l" are not among the three letters. The NUL
    // test is needed because strchr matches the end of its list.
    if (digits > 2 || i >= text.size() || std::strchr("diu", text[i]) == nullptr || text[i] == '\0') return false;
    if (conv.at != std::string_view::npos) return false;
    conv.at = start;
    // In "in %02d s" the conversion starts at 3 and its letter is at 6, so the length is 4.
    conv.length = i - start + 1;
  }
  return true;
}

// Appends a template's literal text, "%%" read as one percent sign.
void AppendLiteral(std::string_view text, std::string& out) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    out.push_back(text[i]);
    if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == '%') ++i;
  }
}
}  // namespace

// Text without any conversion passes too; the countdown then shows no number.
bool IsCountdownTemplate(std::string_view text) {
  Conversion conv;
  return ScanTemplate(text, conv);
}

// Falls back to the default text when the template is refused, so any string may be passed. "in
// %02d s" with 7 seconds gives "in 07 s".
std::string FormatCountdown(std::string_view text, unsigned seconds) {
  Conversion conv;
  if (!ScanTemplate(text, conv)) {
    // Static because text goes on pointing into it after this block.
    static const Settings kDefaults;
    text = kDefaults.autoEndText;
    // The refused scan may have stored a first conversion, and the second scan would then take the
    // default's own as one too many.
    conv = Conversion{};
    ScanTemplate(text, conv);
  }
  std::string out;
  if (conv.at == std::string_view::npos) {
    AppendLiteral(text, out);
    return out;
  }
  AppendLiteral(text.substr(0, conv.at), out);
  // The conversion was checked: flags, at most two width digits and d, i or u.
  char number[128];
  const std::string format(text.substr(conv.at, conv.length));
  // The argument type has to match the letter: u reads an unsigned int, d and i a signed one.
  // Clearing the top bit keeps the signed value from turning negative.
  const char kind = format.back();
  if (kind == 'u')
    std::snprintf(number, sizeof number, format.c_str(), seconds);
  else
    std::snprintf(number, sizeof number, format.c_str(), static_cast<int>(seconds & 0x7fffffff));
  out += number;
  AppendLiteral(text.substr(conv.at + conv.length), out);
  return out;
}

// ---------------------------------------------------------------- reading the settings
namespace {

// Leading decimal digits; false when the number does not fit 32 bits.
bool LeadingNumber(std::string_view text, std::uint32_t& value) {
  // The 64-bit sum is tested after each digit, so it cannot overflow itself. "12abc" gives 12, and
  // text without leading digits gives 0 with true; callers that care use AllDigits. On false,
  // value is unchanged.
  std::uint64_t v = 0;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) break;
    v = v * 10 + static_cast<unsigned>(c - '0');
    if (v > UINT32_MAX) return false;
  }
  value = static_cast<std::uint32_t>(v);
  return true;
}

// Whether the text is a number as written: one or more digits and nothing else.
bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text)
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  return true;
}

// A displacement: an optional sign, then leading digits.
bool SignedNumber(std::string_view text, int& value) {
  // A sign without digits gives 0. The limit is INT_MAX for both signs, so the negation cannot
  // overflow.
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  std::uint32_t v = 0;
  if (!LeadingNumber(text, v) || v > static_cast<std::uint32_t>(INT_MAX)) return false;
  value = negative ? -static_cast<int>(v) : static_cast<int>(v);
  return true;
}

// The status decides the report: ReportSettingsError adds the usage text for kUsage, but for
// kError shows the message alone.
ReadResult Usage(std::string detail) { return {ReadStatus::kUsage, std::move(detail), {}}; }
ReadResult Error(std::string detail) { return {ReadStatus::kError, std::move(detail), {}}; }

std::string TooLong(std::string_view option, std::size_t limit) {
  return "The value of " + std::string(option) + " is too long (at most " + std::to_string(limit) + " characters)";
}

// Stores a text option's value, refusing one over the field's limit.
bool Store(std::string& field, std::string value, std::size_t limit) {
  // A value of exactly limit characters is accepted; a refused one leaves the field as it was.
  if (value.size() > limit) return false;
  field = std::move(value);
  return true;
}

// The default log folder: the current folder, which is the program's own, without its trailing
// separator except at the root.
std::string DefaultLogFolder(const std::string& startFolder) {
  return startFolder.size() > 1 && startFolder.back() == '/' ? startFolder.substr(0, startFolder.size() - 1)
                                                             : startFolder;
}

// Each "|" becomes two characters, and ReadOption checks the limit on the result: "a|b" counts as
// 4.
std::string WelcomeText(std::string_view value) {
  std::string out;
  for (char c : value) {
    if (c == '|')
      out += "\n\r";
    else
      out.push_back(c);
  }
  return out;
}

// Reads the parameter file named by a -f value. On success args holds the program followed by
// the file's arguments; a file that cannot be opened or is empty leaves args as they are, and
// warnings says so.
ReadResult ReadParameterFile(const std::string& value, const std::string& startFolder, const Environment& env,
                             std::vector<std::string>& args, std::vector<std::string>& warnings) {
  std::string name;
  if (!ExpandEnvironment(value, env, name)) return Error("Error during translation of parameter filename");
  name = ResolveName(startFolder, name);
  struct stat st {};
  if (name.empty() || stat(name.c_str(), &st) != 0) {
    ReadResult r = Error("Parameter file not found");
    const int why = errno;
    r.note = name.empty() ? "-f names no parameter file (-f<file>, the file with the command line)"
                          : "the parameter file " + name + " cannot be found: " + std::strerror(why) +
                                (!value.empty() && value[0] != '/' && value[0] != '%'
                                     ? " (a relative -f is taken from the program's own folder)"
                                     : "");
    return r;
  }
  // On Linux a folder can often be opened for reading and fails only at the read, so it is sorted
  // out before the stream is made.
  if (S_ISDIR(st.st_mode)) {
    warnings.push_back("the parameter file " + name + " is a folder: the options of the command line stand");
    return {};
  }
  std::ifstream in(name, std::ios::binary);
  if (!in) {
    warnings.push_back("the parameter file " + name + " cannot be read (" + std::strerror(errno) +
                       "): the options of the command line stand");
    return {};
  }
  // The program path and one blank count towards the limit, as in the command line the file
  // stands for; a longer file is refused rather than cut.
  const std::size_t room =
      args[0].size() + 1 < limits::kParameterFile ? limits::kParameterFile - args[0].size() - 1 : 0;
  std::string text;
  char buffer[4096];
  // The last block is usually short and puts the stream in a failed state, so the loop tests
  // gcount instead of the stream; otherwise that block would be lost.
  while (in.read(buffer, sizeof buffer), in.gcount() > 0) {
    text.append(buffer, static_cast<std::size_t>(in.gcount()));
    if (text.size() > room + 1) break;  // a carriage return may still fall away
  }
  // The text is a C string of the command line: it ends at a NUL byte, and a byte-order mark
  // is no part of the first argument.
  text.erase(std::min(text.find('\0'), text.size()));
  if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
  if (text.empty()) {
    warnings.push_back("the parameter file " + name + " is empty: the options of the command line stand");
    return {};
  }
  // Text mode: a carriage return and line feed pair reads as one line feed; then every line feed
  // becomes a blank.
  std::string line;
  // The lines "-xa.sh" and "-u" become "-xa.sh -u". A carriage return without a line feed stays in
  // the text.
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    line.push_back(text[i] == '\n' ? ' ' : text[i]);
  }
  if (line.size() > room)
    return Usage("The parameter file is too long (at most " + std::to_string(limits::kParameterFile) +
                 " characters with the program path)");
  std::vector<std::string> fileArgs = SplitCommandLine(line, false);
  // The split line has no program name, so args[0] goes in front and the options again start at
  // index 1. The rest of the original command line is dropped with the assignment below.
  fileArgs.insert(fileArgs.begin(), args[0]);
  args = std::move(fileArgs);
  return {};
}

// TRUE or FALSE, without regard to case; any other value leaves the flag as it was.
void ApplyFlag(const Environment& env, std::string_view name, bool& flag) {
  const std::string* entry = env.Find(name);
  if (entry == nullptr) return;
  const char* value = entry->c_str() + name.size() + 1;
  // The variables are applied after the options, so FALSE takes back a flag that an option has
  // set.
  if (strcasecmp(value, "TRUE") == 0) flag = true;
  if (strcasecmp(value, "FALSE") == 0) flag = false;
}

// Handles one argument; what it does not know returns kOk and changes nothing. A repeated text
// option replaces the earlier value, except -p, which adds to it. env is not const because -d
// writes to it, and the values of later -d, -D and -I options are expanded with the result.
ReadResult ReadOption(const std::string& arg, Settings& s, Environment& env) {
  if (arg.size() < 2 || arg[0] != '-') return {};
  const char letter = arg[1];
  const std::string value = arg.substr(2);
  const std::string option = arg.substr(0, 2);
  auto text = [&](std::string& field, std::size_t limit, std::string v) -> ReadResult {
    if (!Store(field, std::move(v), limit)) return Usage(TooLong(option, limit));
    return {};
  };
  switch (letter) {
    case 'x':
      return text(s.batchFile, limits::kBatchFile, value);
    case 'p': {
      // "-pa" and "-pb" give "a b". The limit applies to the joined text, not to each piece.
      std::string joined = s.parameters.empty() ? value : s.parameters + " " + value;
      return text(s.parameters, limits::kParameters, std::move(joined));
    }
    case 'u':
      s.useExitCode = true;
      return {};
    case 'd': {
      // The length is tested before and after the expansion, because a short reference can stand
      // for a long value.
      if (value.size() > limits::kDefinition) return Usage(TooLong(option, limits::kDefinition));
      const std::size_t eq = value.find('=');
      if (eq == std::string::npos) return {};
      const std::string definition = value.substr(0, eq + 1) + NormalizedValue(value.substr(eq + 1), env);
      if (definition.size() > limits::kDefinition) return Usage(TooLong(option, limits::kDefinition));
      // Put treats an empty value as a removal, so "-dX=" takes X out of the batch file's
      // environment.
      env.Put(definition);
      return {};
    }
    case 't':
      return text(s.caption, limits::kCaption, value);
    case 'h':
      return text(s.title, limits::kCaption, value);
    case 's':
      return text(s.subtitle, limits::kCaption, value);
    case 'e':
      return text(s.endText, limits::kButton, value);
    case 'w':
      return text(s.waitText, limits::kButton, value);
    case 'v': {
      // These options have two letters, so the value starts at index 3. A bare "-vs" sets an empty
      // text, while a bare "-v" is ignored.
      if (arg.size() < 3) return {};
      const std::string v = arg.substr(3);
      const std::string vOption = arg.substr(0, 3);
      std::string* field = nullptr;
      switch (arg[2]) {
        case 'a':
          if (!IsCountdownTemplate(v))
            return Usage("The countdown text of -va may hold one integer conversion (such as %d) and no other");
          field = &s.autoEndText;
          break;
        case 'p':
          field = &s.progressText;
          break;
        case 's':
          field = &s.cancelText;
          break;
        default:
          return {};
      }
      if (!Store(*field, v, limits::kMessage)) return Usage(TooLong(vOption, limits::kMessage));
      return {};
    }
    case 'l':
      s.logWanted = true;
      // An empty value is the current folder, also after an earlier -l with a folder.
      if (value.empty()) {
        s.logFolder = DefaultLogFolder(s.startFolder);
        return {};
      }
      return text(s.logFolder, limits::kLogFolder, value);
    case 'b':
      // Asking for a base name also turns the log on; without -l it goes to the default folder
      // that ReadSettings has filled in.
      s.logWanted = true;
      return text(s.logBaseName, limits::kLogBaseName, value.empty() ? std::string("stagerun") : value);
    case 'q':
      s.immediateQuit = true;
      return {};
    case 'a':
      // Ten is the digit count of the largest 32-bit number, 4294967295. "-a30s" is read as 30
      // with a warning, and a bare "-a" as 0, which means no countdown.
      if (!LeadingNumber(value, s.autoEndSeconds)) return Usage(TooLong(option, 10));
      if (!AllDigits(value))
        s.warnings.push_back(option + " takes a number of seconds: \"" + value + "\" is read as " +
                             std::to_string(s.autoEndSeconds) + (s.autoEndSeconds == 0 ? " (no countdown)" : ""));
      return {};
    case 'c':
      s.continuousBar = true;
      if (!value.empty() && !LeadingNumber(value, s.barSteps)) return Usage(TooLong(option, 10));
      if (!value.empty() && !AllDigits(value))
        s.warnings.push_back(option + " takes a number of steps: \"" + value + "\" is read as " +
                             std::to_string(s.barSteps));
      // A bare -c sets 20 steps even after an earlier -c with a number.
      if (value.empty()) s.barSteps = 20;
      return {};
    case 'C':
      s.closeButton = true;
      return {};
    case 'Q':
      s.cancelAllowed = true;
      return {};
    case 'i':
      s.fullInfo = true;
      if (arg.size() > 2 && arg[2] == 's') s.fullInfoSmall = true;
      return {};
    case 'o':
      s.oversize = true;
      return {};
    case 'r':
      return text(s.altTextFile, limits::kAltTextFile, value);
    case 'm':
      s.minimal = true;
      return {};
    case 'y': {
      if (value.size() > limits::kDisplacement) return Usage(TooLong(option, limits::kDisplacement));
      std::vector<std::string> pieces;
      std::size_t start = 0;
      for (std::size_t i = 0; i <= value.size(); ++i)
        if (i == value.size() || value[i] == ',') {
          // Empty pieces are skipped, so ",5" has one piece and sets the vertical displacement.
          if (i > start) pieces.push_back(value.substr(start, i - start));
          start = i + 1;
        }
      s.displaceV = s.displaceH = 0;
      if (pieces.size() > 0 && !SignedNumber(pieces[0], s.displaceV)) return Usage(TooLong(option, 10));
      if (pieces.size() > 1 && !SignedNumber(pieces[1], s.displaceH)) return Usage(TooLong(option, 10));
      // exact only decides on the warning, as the numbers are already stored. "10,20" and an empty
      // value pass silently; "1x,2" is used as 1,2 and "1,2,3" without its third number, both with
      // a warning.
      bool exact = pieces.size() <= 2;
      for (std::size_t k = 0; k < pieces.size() && k < 2; ++k) {
        std::string_view digits = pieces[k];
        if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) digits.remove_prefix(1);
        exact = exact && AllDigits(digits);
      }
      if (!exact)
        s.warnings.push_back(option + " takes two numbers v,h: \"" + value + "\" is read as " +
                             std::to_string(s.displaceV) + "," + std::to_string(s.displaceH));
      return {};
    }
    case 'z':
      s.debugBox = true;
      return {};
    case 'D':
      return text(s.currentFolder, limits::kCurrentFolder, NormalizedValue(value, env));
    case 'W':
      // Only -W turns the welcome window on; -H, -S and -I just fill its contents.
      s.welcome = true;
      return text(s.welcomeTitle, limits::kWelcomeText, WelcomeText(value));
    case 'H':
      return text(s.welcomeHeader, limits::kWelcomeText, WelcomeText(value));
    case 'S':
      return text(s.welcomeSubheader, limits::kWelcomeText, WelcomeText(value));
    case 'I':
      return text(s.welcomeImage, limits::kWelcomeImage, NormalizedValue(value, env));
    default:
      return {};  // unknown letters, and "f" after the first argument
  }
}

}  // namespace

ReadResult ReadSettings(const std::vector<std::string>& argsIn, const std::string& startFolder, Environment& env,
                        Settings& s) {
  // Starts from the defaults, so nothing of an earlier reading survives. After a failure s may be
  // partly filled, and env may already be changed.
  s = Settings{};
  s.startFolder = startFolder;
  if (argsIn.size() < 2) return Usage("");
  std::vector<std::string> args = argsIn;
  // Set before any option is read, so that the name after -f and the values of -d can refer to
  // %STAGERUN_STARTDIR%.
  env.Set("STAGERUN_STARTDIR", startFolder);
  s.logFolder = DefaultLogFolder(startFolder);
  for (std::size_t i = 1; i < args.size(); ++i)
    if (args[i].size() > limits::kArgument)
      return Usage("Argument " + std::to_string(i) + " is too long (at most " + std::to_string(limits::kArgument) +
                   " characters)");
  // A parameter file is recognised only as the first argument; ReadOption ignores -f anywhere
  // else.
  if (args[1].compare(0, 2, "-f") == 0) {
    ReadResult r = ReadParameterFile(args[1].substr(2), startFolder, env, args, s.warnings);
    if (r.status != ReadStatus::kOk) return r;
  }
  // STAGERUN_EXTRAOPTIONS: options appended to those in force, split like a command line.
  if (const std::string* extra = env.Find("STAGERUN_EXTRAOPTIONS")) {
    // sizeof of the literal counts its terminating NUL, which makes up for the "=": the name has
    // 21 characters and sizeof gives 22, the start of the value. The same holds for the two
    // variables read further down.
    for (std::string& a : SplitCommandLine(std::string_view(*extra).substr(sizeof "STAGERUN_EXTRAOPTIONS"), false)) {
      if (a.size() > limits::kArgument) return Usage("STAGERUN_EXTRAOPTIONS holds too long an argument");
      args.push_back(std::move(a));
    }
  }
  for (std::size_t i = 1; i < args.size(); ++i) {
    // The earlier check saw only the command line; arguments from the parameter file are measured
    // here.
    if (args[i].size() > limits::kArgument) return Usage("An argument of the parameter file is too long");
    ReadResult r = ReadOption(args[i], s, env);
    if (r.status != ReadStatus::kOk) return r;
  }
  // Lets quotes be written as "|" where real ones would be used up earlier: "|a b| c" becomes "a
  // b" in quotes and c, which RunBatch splits into two arguments. It runs after the loop, when the
  // -p pieces have been joined.
  for (char& c : s.parameters)
    if (c == '|') c = '"';
  // From here on the variables override the options. As -d has already written to env,
  // -dSTAGERUN_FULLINFO=TRUE has the effect of -i.
  ApplyFlag(env, "STAGERUN_FULLINFO", s.fullInfo);
  ApplyFlag(env, "STAGERUN_FULLINFOSMALL", s.fullInfoSmall);
  ApplyFlag(env, "STAGERUN_OVERSIZE", s.oversize);
  ApplyFlag(env, "STAGERUN_MINIMALSIZE", s.minimal);
  ApplyFlag(env, "STAGERUN_CONTINUOUSPROGRESSBAR", s.continuousBar);
  if (const std::string* alt = env.Find("STAGERUN_ALTERNATIVETEXT")) {
    const std::string value = alt->substr(sizeof "STAGERUN_ALTERNATIVETEXT");
    // FALSE cancels a file given with -r; any other value, also an empty one, replaces it.
    if (strcasecmp(value.c_str(), "FALSE") == 0)
      s.altTextFile.clear();
    else if (!Store(s.altTextFile, value, limits::kAltTextFile))
      return Usage(TooLong("STAGERUN_ALTERNATIVETEXT", limits::kAltTextFile));
  }
  if (const std::string* autoEnd = env.Find("STAGERUN_AUTOEND"))
    if (!LeadingNumber(std::string_view(*autoEnd).substr(sizeof "STAGERUN_AUTOEND"), s.autoEndSeconds))
      return Usage(TooLong("STAGERUN_AUTOEND", 10));
  ApplyFlag(env, "STAGERUN_IMMEDIATEQUIT", s.immediateQuit);
  // Has to follow the flags and the variable for the alternative text, since either can still
  // change the outcome. RunBatch shows the batch file's output in the window only when there is no
  // alternative text, so a file left here would hide the full info.
  if (s.fullInfo) s.altTextFile.clear();
  return {};
}

// ---------------------------------------------------------------- usage text
std::string UsageText() {
  // The pieces are joined in this order. A new option needs a line here as well as a case in
  // ReadOption, since nothing ties the two together.
  static const char* const kPieces[] = {
      "Usage\n\n",
      "-f<file> File with command line\n",
      "\n",
      "-x<file> Batch file to execute\n",
      "-p<param> Parameters for batch file\n",
      "-u Use exit code of batch file as exit code\n",
      "-d<var>=<val> Define environment variable\n",
      "\n",
      "-t<text> Caption title\n",
      "-h<text> Banner header title\n",
      "-s<text> Banner header subtitle\n",
      "-e<text> End button text\n",
      "-w<text> Wait button text\n",
      "-va<text> Auto-end text\n",
      "-vp<text> Progress text\n",
      "\n",
      "-l<folder> Log file directory\n",
      "-b<filename> Base log file name\n",
      "\n",
      "-q Immediate program end after end batch file\n",
      "-a<number> Autoend and number of seconds\n",
      "-c<number> Show continuous progress bar during execution\n",
      "-C Show cancel button in caption bar\n",
      "-Q Allow cancel during run\n",
      "\n",
      "-i[s] Show full info from batch file [small format]\n",
      "-o Oversize window sizes\n",
      "-r<textfile> Show alternative text from text file\n",
      "-m Minimal window size\n",
      "-y<v,h> Displacement v,h from center\n",
      "-z Debug info\n",
      "-D Current directory\n",
      "\n",
      "-W<text> Use welcome window with title\n",
      "-H<text> Header text for welcome window\n",
      "-S<text> Subheader text for welcome window\n",
      "-I<text> Image file for welcome window\n",
  };
  std::string text;
  for (const char* p : kPieces) text += p;
  return text;
}

void ShowUsage(std::FILE* stream, bool asked) {
  if (asked)
    std::fputs(
        "Stagerun runs one setup batch file behind a progress window (optionally after a welcome\n"
        "window), copies its output into a log file and ends with an exit status.\n\n",
        stream);
  // The exit statuses 2, 125 and 124 in the text below repeat those of LinuxExitStatus and must
  // change with them.
  std::fputs(UsageText().c_str(), stream);
  std::fputs(
      "\n"
      "Options are read as they come: an argument that does not begin with \"-\" and an option of\n"
      "an unknown letter are ignored, and the run goes on.\n"
      "Exit status: 0 (also for --help), or with -u the batch file's own; 2 when started without\n"
      "arguments and for setting errors, 125 when the batch file could not be run, 124 when the\n"
      "welcome window was left without \"Next >\". A batch file ending with status 246 counts as 0\n"
      "and stops the countdown.\n",
      stream);
}

// Adds no separator, so startFolder must end with "/": "/opt/run/" and "a.sh" give
// "/opt/run/a.sh". An empty name stays empty, which lets callers tell a missing name from a
// folder.
std::string ResolveName(const std::string& startFolder, const std::string& name) {
  if (name.empty() || name[0] == '/') return name;
  return startFolder + name;
}

std::string ProgramFolder() {
  char path[PATH_MAX + 1];
  // readlink writes no terminating NUL, so the string is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", path, PATH_MAX);
  if (n <= 0) return "./";
  std::string folder(path, static_cast<std::size_t>(n));
  // Keeps the last "/", as ResolveName requires: "/opt/run/stagerun" becomes "/opt/run/".
  folder.erase(folder.rfind('/') + 1);
  return folder;
}

}  // namespace stagerun
