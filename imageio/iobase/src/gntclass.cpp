// Name translation rules: the rule-file parser, the entry rewriting and the whole-name
// conversions.
#include <iobase/gntclass.h>

#include <reuse/fdb.h>
#include <reuse/lwq_messages.h>
#include <reuse/reuse_hooks.h>
#include <vuro/control_baseclass.h>

#include <foundation/GEncoding.h>

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <functional>
#include <iconv.h>
#include <mutex>
#include <new>
#include <string>

namespace {

// The message controller every report goes to, obtained once per process.
VURO_Object* g_controller = nullptr;
std::once_flag g_controllerOnce;

// Looks up the process-wide controller first and creates one of its own when there is none; with
// neither, the process ends in a fatal error. g_controller is set last, after the "PROMPT" option
// is in place. Runs through GNT_EnsureController, which wraps it in call_once, so it must not call
// Report itself: that would enter the same call_once again.
void ObtainController() {
  VURO_Object* controller = VURO_GetGlobalObject("DOVUDI_GBL_CONTROLLER", "Control", 197890, 1);
  if (!controller) controller = VURO_New(VURO_ControlClass());
  if (!controller) fatal_error_type1(0x3400);
  VURO_CtlOption(controller, "PROMPT", "GNT", kVURO_StringCopy);
  g_controller = controller;
}

// One report of a problem of the rule file: module "GNT", severity 3, at the reporting line.
__attribute__((format(printf, 3, 4))) void ReportAt(int line, const char* code, const char* format, ...) {
  // A report may come before any translation object exists, so the controller is obtained here as
  // well.
  GNT_EnsureController();
  // Formatted here: the controller's own formatter knows no "%c".
  char message[512];
  va_list args;
  va_start(args, format);
  // A text longer than 511 characters is cut, not refused.
  std::vsnprintf(message, sizeof message, format, args);
  va_end(args);
  VURO_CtlErrorHand(g_controller, "GNT", "gntclass", line, 3, code, "%s", message);
}
// A macro, so that __LINE__ is the line of the reporting call and not one inside ReportAt.
#define Report(...) ReportAt(__LINE__, __VA_ARGS__)

// How many GNT_LoadByName calls are nested on this thread. An "n" option loads another section
// while its own is still being parsed, so a section that names itself would recurse without end if
// this were not limited.
thread_local int t_chainDepth = 0;

// Gives the next line in its argument and answers true, or answers false at the end. ParseLines
// reads through it, so a file and a text in memory share one parser.
typedef std::function<bool(std::string&)> LineSource;

// The longest field in bytes after its escapes are resolved. ParseField clears one byte more, so
// the array it fills must hold at least 10.
constexpr int kFieldMax = 9;

enum FieldResult { kFieldOk = 0, kFieldBad = -1 };

// Reads one field with its escapes into out (at most 9 bytes); reports and answers -1 on error.
int ParseField(const char* token, char* out, int& length) {
  // The zero fill matters to ParseLines, which takes a zero second byte as "one character, not a
  // range".
  std::memset(out, 0, kFieldMax + 1);
  length = 0;
  for (const char* p = token; *p;) {
    int value;
    if (*p == '\\') {
      ++p;
      if (*p == '\\') {
        value = '\\';
        ++p;
      } else if (*p == 'x') {
        ++p;
        long v = 0;
        bool big = false;
        while (std::isxdigit(static_cast<unsigned char>(*p))) {
          v = v * 16 + (std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (std::tolower(*p) - 'a' + 10));
          // Held at 256 once too big, so a long run of digits cannot overflow and is still refused
          // below. "\x41" gives 65; "\x" without digits gives 0.
          if (v > 255) big = true, v = 256;
          ++p;
        }
        if (big) {
          Report("BADVAL", "Bad substitution value (%s)", "value too big");
          return kFieldBad;
        }
        value = static_cast<int>(v);
      } else if (*p == '+' || *p == '-' || std::isdigit(static_cast<unsigned char>(*p))) {
        const bool negative = *p == '-';
        // A decimal escape: "\65" gives 65, "\+65" the same, "\-5" is refused. As with the
        // hexadecimal form, the value is pinned at 256 while the remaining digits are read.
        if (*p == '+' || *p == '-') ++p;
        long v = 0;
        while (std::isdigit(static_cast<unsigned char>(*p))) {
          v = v * 10 + (*p - '0');
          if (v > 256) v = 256;
          ++p;
        }
        if (negative) v = -v;
        if (v > 255 || v < 0) {
          Report("BADVAL", "Bad substitution value (%s)", "value too big or negative");
          return kFieldBad;
        }
        value = static_cast<int>(v);
      } else {
        value = 0;  // ends the field's text; reading goes on after the backslash
      }
    } else {
      value = static_cast<unsigned char>(*p++);
    }
    // Counts resolved bytes, not characters of the token: "\65" takes one place of the nine.
    if (length >= kFieldMax) {
      Report("MAXSUBST", "Max substitutions reached");
      return kFieldBad;
    }
    out[length++] = static_cast<char>(value);
  }
  // The length is that of the text before the first zero byte, but the bytes behind it stay in
  // out. The field "\0\31" thus has length 0 and still describes the range 0 to 31, since the
  // range is read from the first two bytes and not from the length.
  length = static_cast<int>(std::strlen(out));
  return kFieldOk;
}

// Reads leading digits and stops at the first other character; no digits give 0. The cap of
// 1000000 keeps later sums such as b + e within an int.
int Decimal(const char* text) {
  long v = 0;
  while (std::isdigit(static_cast<unsigned char>(*text))) {
    v = v * 10 + (*text++ - '0');
    if (v > 1000000) v = 1000000;
  }
  return static_cast<int>(v);
}

// A section header is a backslash followed by a letter. Source fields starting with "\\" or a
// decimal escape such as "\65" are therefore not taken for one.
bool IsHeader(const char* line) { return line[0] == '\\' && std::isalpha(static_cast<unsigned char>(line[1])); }

// TranslateWith picks the conversion by index, so the order here must match its three comparisons.
const char* const kBuiltIn[] = {"ServicesForMac-MacintoshToNT", "ISOLatin1ToUTF8", "PCMACLAN-MacintoshToNT"};

// Replaces the object's entries and chain by the section that next delivers, beginning with the
// line after its header. Answers 0 at the end of the section and -1 on an error that stops the
// parse; the entries read before the error stay in the object.
int ParseLines(GNT_TTranslation* object, const LineSource& next) {
  object->entries.clear();
  GNT_Free(object->chain);
  object->chain = nullptr;
  std::string line;
  while (next(line)) {
    // Split in a copy; the tokens point into it, so it must live until the options of this line
    // are handled.
    std::string copy = line;
    char* tokens[6];
    const int count = text_split_tokens(copy.data(), ' ', tokens, 6);
    // A section has no end mark of its own: a blank line, a line with a single field or the next
    // header closes it.
    if (count < 2 || IsHeader(tokens[0])) return 0;
    GNT_TEntry entry;
    if (ParseField(tokens[0], entry.source, entry.sourceLength) != kFieldOk) return -1;
    if (ParseField(tokens[1], entry.target, entry.targetLength) != kFieldOk) return -1;
    for (int i = 2; i < count; ++i) {
      const char* option = tokens[i];
      switch (std::tolower(static_cast<unsigned char>(option[0]))) {
        case '8':
          entry.flags |= GNT_kStripHigh;
          break;
        // "b2" leaves the first two matching characters alone, "e2" the last two. With the "t"
        // option the same two members hold length limits instead.
        case 'b':
          entry.b = Decimal(option + 1);
          break;
        case 'c':
          entry.flags |= GNT_kReplaceByText;
          break;
        case 'e':
          entry.e = Decimal(option + 1);
          break;
        // "f" and "l" name one position to translate, counted from 1 at the front and at the back
        // of the name.
        case 'f':
          entry.f = Decimal(option + 1);
          break;
        case 'h':
          entry.flags |= GNT_kHex;
          if (option[1] == 'u' || option[1] == 'U') entry.flags |= GNT_kUpperHex;
          break;
        case 'l':
          entry.l = Decimal(option + 1);
          break;
        // The chain belongs to the object and not to this entry: it runs after the whole table,
        // whichever line names it. The line's own two fields still become an entry as usual.
        case 'n': {
          GNT_TTranslation* chained = GNT_New();
          if (!chained) return -1;
          if (GNT_LoadByName(chained, option + 1) != 0) {
            // The failure was already reported by the loading; the section is kept and goes on
            // without this link.
            GNT_Free(chained);
            break;
          }
          // Appended behind the last link, including links the earlier sections brought along. If
          // B chains to C, a section naming B and then D runs B, C, D.
          GNT_TTranslation** end = &object->chain;
          while (*end) end = &(*end)->chain;
          *end = chained;
          break;
        }
        case 'o':
          entry.flags |= GNT_kOctal;
          break;
        case 'r':
          entry.flags |= GNT_kReplaceText;
          break;
        case 's':
          // A bare "s" gives the zero byte, which ApplyEntry takes as no shift character.
          entry.shift = static_cast<unsigned char>(option[1]);
          break;
        case 't': {
          entry.flags |= GNT_kSplit;
          const char* p = option + 1;
          // "t9.4" gives b = 9 and e = 4; whichever single character follows the first number is
          // skipped. ApplyEntry compares with "less than", so these limits allow a base of 8 bytes
          // and an extension of 3.
          entry.b = Decimal(p);
          while (std::isdigit(static_cast<unsigned char>(*p))) ++p;
          if (*p) entry.e = Decimal(p + 1);
          break;
        }
        case 'v':
          entry.flags |= GNT_kDollar;
          break;
        case 'w':
          entry.flags |= GNT_kServicesForMac;
          break;
        case 'x':
          entry.flags |= GNT_kLatin1;
          break;
        case 'y':
          entry.flags |= GNT_kUnchecked;
          break;
        default: {
          Report("BADOPT", "Illegal option <%c> in GNT definition file", option[0]);
          return -1;
        }
      }
    }
    unsigned char* s = reinterpret_cast<unsigned char*>(entry.source);
    unsigned char* t = reinterpret_cast<unsigned char*>(entry.target);
    // The source field is a range of two bytes, low and high; a single character becomes a range
    // of one.
    if (s[1] == 0) s[1] = s[0];
    // Under these options the target is text, or is not used as a range, so the range rules below
    // do not apply to it. The shift character is no flag: entries with "s" are still checked.
    const uint32_t special = GNT_kStripHigh | GNT_kReplaceByText | GNT_kHex | GNT_kOctal | GNT_kReplaceText |
                             GNT_kSplit | GNT_kDollar | GNT_kServicesForMac | GNT_kLatin1 | GNT_kUnchecked;
    if (!(entry.flags & special)) {
      if (t[1] == 0) t[1] = t[0];
      // A range must map onto a range of the same width or onto one character. "AZ az" passes (25
      // = 25), "AZ _" turns each letter into "_", "AZ ac" is ambiguous (25 against 2).
      if (t[1] != t[0] && s[1] - s[0] != t[1] - t[0]) {
        Report("AMBTRANS", "Ambiguous translation in GNT definition file");
        // Drops this line alone, whereas a bad field or an unknown option ends the whole parse.
        continue;
      }
    }
    // The table grows by 10 entries at a time.
    if (object->entries.size() == object->entries.capacity()) {
      try {
        // Room is made here, where a lack of memory can be reported, so that push_back below does
        // not have to reallocate.
        object->entries.reserve(object->entries.capacity() + 10);
      } catch (const std::bad_alloc&) {
        Report("OUTMEM", "Not enough memory to do GNT operation");
        return -1;
      }
    }
    object->entries.push_back(entry);
  }
  return 0;
}

// The rule file as a line source; null when it cannot be opened (reported).
FDB_FILE* OpenRules() {
  FDB_FILE* file = fdb_open_read("DEFAULT", "QX_DAT:gnt.rsrc", nullptr, nullptr);
  if (!file) Report("NOGNTFILE", "GNT Resource file <QX_DAT:gnt.rsrc> not found");
  return file;
}

// The source holds the bare pointer and reads on from the file's current position: the file must
// stay open until parsing ends, and closing it is left to whoever opened it.
LineSource FileLines(FDB_FILE* file) {
  return [file](std::string& line) {
    char buffer[FDB_LINE_MAX + 1];
    const int n = fdb_read_line(file, buffer);
    if (n < 0) return false;
    line.assign(buffer, static_cast<std::size_t>(n));
    return true;
  };
}

void SetName(GNT_TTranslation* object, const char* name) {
  // At most 63 characters of the name.
  std::size_t n = std::strlen(name);
  if (n > sizeof object->name - 1) n = sizeof object->name - 1;
  std::memcpy(object->name, name, n);
  object->name[n] = '\0';
}

// ---- Writing bounded output -----------------------------------------------------------------

struct Out {
  char* out;
  // The bytes of text that fit, without the terminator: the buffer behind out must have capacity +
  // 1 bytes. Put silently drops what goes beyond.
  int capacity;
  int n = 0;
  void Put(unsigned char c) {
    if (n < capacity) out[n++] = static_cast<char>(c);
  }
  void Put(const char* text) {
    while (*text) Put(static_cast<unsigned char>(*text++));
  }
  void End() { out[n < capacity ? n : capacity] = '\0'; }
};

// Applies one entry to the name w and writes the result to out. It first settles which positions
// start to end may change, then copies what lies before them, translates between them and copies
// the rest. w must not share memory with out, which is overwritten while w is read.
void ApplyEntry(const GNT_TEntry& entry, const std::string& w, char* out, int capacity) {
  if (entry.flags & GNT_kDollar) return GNT_DecodeDollarEscapes(w.c_str(), out, capacity);
  const unsigned char lo = static_cast<unsigned char>(entry.source[0]);
  const unsigned char hi = static_cast<unsigned char>(entry.source[1]);
  const unsigned char tlo = static_cast<unsigned char>(entry.target[0]);
  const unsigned char thi = static_cast<unsigned char>(entry.target[1]);
  const int n = static_cast<int>(w.size());
  auto inRange = [&](int p) {
    const unsigned char c = static_cast<unsigned char>(w[static_cast<std::size_t>(p)]);
    return c >= lo && c <= hi;
  };
  auto unchanged = [&] { std::snprintf(out, static_cast<std::size_t>(capacity) + 1, "%s", w.c_str()); };
  int start = 0, end = n - 1, split = -1;
  if (!(entry.flags & GNT_kSplit)) {
    // Finds the matching character number b + 1. With source "." and b = 1 in "a.b.c", start
    // becomes 3, the second dot. With too few matches nothing is translated.
    if (entry.b > 0) {
      int seen = 0;
      start = -1;
      for (int p = 0; p < n; ++p)
        if (inRange(p) && ++seen == entry.b + 1) {
          start = p;
          break;
        }
      if (start < 0) return unchanged();
    }
    // The same from the back: e = 1 in "a.b.c" puts end at 1, so the last dot stays as it is.
    if (entry.e > 0) {
      int seen = 0;
      end = -1;
      for (int p = n - 1; p >= 0; --p)
        if (inRange(p) && ++seen == entry.e + 1) {
          end = p;
          break;
        }
      if (end < 0) return unchanged();
    }
  } else if (entry.sourceLength > 0) {
    // How many bytes longer another separator becomes when it is replaced. For a one-character
    // source this is 2 with "h" and 0 without.
    const int step = (entry.flags & GNT_kHex) ? entry.sourceLength + 1 : entry.sourceLength - 1;
    int total = 0;
    for (int p = 0; p < n; ++p) total += inRange(p);
    int after = 0;
    // Looks from the back for the separator to keep, such that both sides fit once the other
    // separators are replaced. For "a.b.txt" with source ".", "t9.4" and "h", j = 3 has one dot
    // before it and none after: 3 + 2 * 1 = 5 is below 9 and 3 is below 4, so that dot is the
    // split.
    for (int j = n - 1; j >= 0 && split < 0; --j) {
      if (!inRange(j)) continue;
      const int before = total - after - 1;
      if (j + step * before < entry.b && (n - j - 1) + step * after < entry.e) split = j;
      ++after;
    }
  }
  if (entry.f > 0) {
    if (entry.f > n) return unchanged();
    // A fixed position replaces the range found from b and e; as "l" is handled after "f", it wins
    // when both are given.
    start = end = entry.f - 1;
  }
  if (entry.l > 0) {
    if (entry.l > n) return unchanged();
    start = end = n - entry.l;
  }
  Out o{out, capacity};
  for (int p = 0; p < start && p < n; ++p) o.Put(static_cast<unsigned char>(w[static_cast<std::size_t>(p)]));
  bool shifted = false;
  int p = start;
  // When b and e leave start behind end, this loop does not run and the copying before and after
  // it gives the name back as it was.
  for (; p <= end && p < n; ++p) {
    const unsigned char c = static_cast<unsigned char>(w[static_cast<std::size_t>(p)]);
    if (p == split) {
      o.Put(c);
      continue;
    }
    // Here the fields swap roles: the target is the text searched for and the first source byte
    // replaces it. Source "_" and target "abc" turn "xabcy" into "x_y".
    if (entry.flags & GNT_kReplaceText) {
      // An empty search text matches nothing.
      if (entry.targetLength > 0 &&
          w.compare(static_cast<std::size_t>(p), static_cast<std::size_t>(entry.targetLength), entry.target) == 0) {
        o.Put(lo);
        p += entry.targetLength - 1;
      } else {
        o.Put(c);
      }
      continue;
    }
    if (c >= lo && c <= hi) {
      // The tests run in a fixed order, so the first option that is set decides when a line
      // carries several.
      if (entry.flags & GNT_kStripHigh) {
        o.Put(static_cast<unsigned char>(c & 0x7F));
      } else if (entry.flags & GNT_kReplaceByText) {
        o.Put(entry.target);
      } else if (entry.flags & GNT_kOctal) {
        o.Put(entry.target);
        char digits[8];
        // Octal without padding: "/" (47) with target ":" gives ":57". The hexadecimal form below
        // has at least two digits and gives ":2f".
        std::snprintf(digits, sizeof digits, "%o", c);
        o.Put(digits);
      } else if (entry.flags & GNT_kHex) {
        o.Put(entry.target);
        char digits[8];
        std::snprintf(digits, sizeof digits, (entry.flags & GNT_kUpperHex) ? "%02X" : "%02x", c);
        o.Put(digits);
      } else {
        // The shift character goes before the first translated character of a run and not before
        // the following ones.
        if (entry.shift && !shifted) {
          o.Put(entry.shift);
          shifted = true;
        }
        // Keeps the distance from the low end: with "AZ az", "C" is 2 above "A" and becomes "c". A
        // one-character target takes the whole range.
        o.Put(thi == tlo ? tlo : static_cast<unsigned char>(tlo + (c - lo)));
      }
    } else {
      // An untouched character that looks like a translated one needs a shift back to stay
      // distinguishable. "AZ az s^" turns "ABc" into "^ab^c"; a digit there would neither need nor
      // cause a shift.
      if (c >= tlo && c <= thi && entry.shift && shifted && !(entry.flags & GNT_kReplaceByText)) {
        o.Put(entry.shift);
        shifted = false;
      }
      o.Put(c);
    }
  }
  for (; p < n; ++p) o.Put(static_cast<unsigned char>(w[static_cast<std::size_t>(p)]));
  o.End();
  if ((entry.flags & GNT_kSplit) && split < 0) {
    // No split found: the separator goes in at the base limit and the name is cut to both
    // limits (the cut applies to an empty source field too).
    std::string s(out);
    const bool separator = entry.sourceLength > 0;
    if (separator && static_cast<int>(s.size()) >= entry.b && entry.b >= 0)
      s.insert(static_cast<std::size_t>(entry.b), 1, static_cast<char>(lo));
    // The total when both sides are at their longest: b = 9 and e = 4 give 8 + 3 = 11, or 12 with
    // the separator.
    const int limit = entry.b + entry.e - 2 + (separator ? 1 : 0);
    if (limit >= 0 && static_cast<int>(s.size()) > limit) s.resize(static_cast<std::size_t>(limit));
    std::snprintf(out, static_cast<std::size_t>(capacity) + 1, "%s", s.c_str());
  }
}

// ---- Whole-name conversions -----------------------------------------------------------------

// Decodes 8-bit text of a code page into UTF-32 code points; false when a byte does not convert.
bool Decode(const char* codePage, const char* source, std::u32string& out);

// The Macintosh code page the system selects is Apple's Mac OS Roman (0xF0 the Apple logo
// U+F8FF, 0xC6 the increment sign U+2206), whose table is foundation's; every byte has a
// character.
void DecodeMacRoman(const char* source, std::u32string& out) {
  out.clear();
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(source); *p; ++p)
    out.push_back(static_cast<char32_t>(GMacOSRomanToUnicode(*p)));
}

// The system's ANSI code page, Windows-1252: bytes 0x80 to 0x9F are the euro, quotes, dashes
// and the like; the five bytes the code page leaves undefined stand for the control
// characters of the same value, as the system's conversion gives them.
bool DecodeAnsi(const char* source, std::u32string& out) {
  out.clear();
  for (const unsigned char* p = reinterpret_cast<const unsigned char*>(source); *p; ++p) {
    // Outside 0x80 to 0x9F the code page agrees with Latin-1, where a byte's value is its code
    // point, so the converter is needed for 32 bytes alone.
    if (*p < 0x80 || *p >= 0xA0) {
      out.push_back(*p);
      continue;
    }
    std::u32string one;
    const char byte[2] = {static_cast<char>(*p), 0};
    if (Decode("CP1252", byte, one) && one.size() == 1)
      out.push_back(one[0]);
    else if (*p == 0x81 || *p == 0x8D || *p == 0x8F || *p == 0x90 || *p == 0x9D)
      out.push_back(*p);
    else
      return false;
  }
  return true;
}

bool Decode(const char* codePage, const char* source, std::u32string& out) {
  out.clear();
  // The byte order is named so that the output starts without a byte order mark, which would
  // otherwise count as a character.
  iconv_t cd = iconv_open("UTF-32LE", codePage);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string in(source);
  // Four bytes per input byte are enough for a single-byte code page, where a byte gives one code
  // point.
  std::string buffer(in.size() * 4 + 8, '\0');
  char* ip = in.data();
  std::size_t il = in.size();
  char* op = buffer.data();
  std::size_t ol = buffer.size();
  const std::size_t r = iconv(cd, &ip, &il, &op, &ol);
  // Closed before the result is looked at, so the failing path releases the converter too.
  iconv_close(cd);
  if (r == static_cast<std::size_t>(-1)) return false;
  const std::size_t units = (buffer.size() - ol) / 4;
  for (std::size_t i = 0; i < units; ++i) {
    const unsigned char* b = reinterpret_cast<const unsigned char*>(buffer.data()) + i * 4;
    // Put together byte by byte, so the result does not depend on the byte order of the machine.
    out.push_back(static_cast<char32_t>(b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24));
  }
  return true;
}

// Appends one code point as one to four bytes: U+00E9 gives C3 A9.
void AppendUTF8(std::string& s, char32_t c) {
  if (c < 0x80) {
    s += static_cast<char>(c);
  } else if (c < 0x800) {
    s += static_cast<char>(0xC0 | (c >> 6));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    s += static_cast<char>(0xE0 | (c >> 12));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (c >> 18));
    s += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// The private-use stand-in of a character Windows file names cannot hold, or 0.
char32_t SpecialOf(const std::u32string& name, std::size_t i) {
  const char32_t c = name[i];
  // Space and dot are a problem for Windows just at the end of a name, where it strips them;
  // inside a name they stay.
  const bool last = i + 1 == name.size();
  if (c >= 1 && c <= 31) return 0xF000 + c;
  switch (c) {
    case U'"':
      return 0xF020;
    case U'*':
      return 0xF021;
    case U'/':
      return 0xF022;
    case U'<':
      return 0xF023;
    case U'>':
      return 0xF024;
    case U'?':
      return 0xF025;
    case U'\\':
      return 0xF026;
    case U'|':
      return 0xF027;
    case 0xF0:
      return 0xF02A;
    case U' ':
      return last ? 0xF028 : 0;
    case U'.':
      return last ? 0xF029 : 0;
    default:
      return 0;
  }
}

// Delivers the whole text or nothing: a cut could fall inside a UTF-8 sequence. On -1 out is left
// as it was.
int Finish(const std::string& s, char* out, int capacity) {
  if (capacity <= 0 || static_cast<int>(s.size()) > capacity) return -1;
  std::memcpy(out, s.data(), s.size());
  out[s.size()] = '\0';
  return 0;
}

int TranslateWith(GNT_TTranslation* object, const char* source, char* out, int capacity);

}  // namespace

extern "C" {

// Answers an empty object for the caller to release with GNT_Free, or null after a report; no
// exception leaves through the C interface.
GNT_TTranslation* GNT_New(void) {
  GNT_EnsureController();
  try {
    auto* object = new GNT_TTranslation();
    object->entries.reserve(10);
    return object;
  } catch (...) {
    Report("OUTMEM", "Not enough memory to do GNT operation");
    return nullptr;
  }
}

// Releases the object and the sections chained to it, so a chained object must not be freed
// separately. Null is accepted.
void GNT_Free(GNT_TTranslation* object) {
  while (object) {
    GNT_TTranslation* next = object->chain;
    object->chain = nullptr;
    delete object;
    object = next;
  }
}

int GNT_EnsureController(void) {
  // Guarded so that two threads arriving together obtain one controller.
  std::call_once(g_controllerOnce, ObtainController);
  return 1;
}

const char* VURO_TimeStamp(void) {
  // One buffer for the whole process: the text holds until the next call.
  static char stamp[16];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%H:%M:%S", &local);
  return stamp;
}

// Sections count from 0 in file order. A number beyond the last header gives -1 without a report.
int GNT_SelectByNumber(GNT_TTranslation* object, int section) {
  if (!object || section < 0) return -1;
  FDB_FILE* file = OpenRules();
  if (!file) return -1;
  char line[FDB_LINE_MAX + 1];
  int headers = 0;
  int result = -1;
  for (int n; (n = fdb_read_line(file, line)) >= 0;) {
    if (!IsHeader(line)) continue;
    if (headers++ == section) {
      SetName(object, line + 1);
      // The file now stands just behind the header, which is where the parser has to begin.
      result = GNT_ParseSection(object, file);
      break;
    }
  }
  fdb_close(file);
  return result;
}

int GNT_LoadByName(GNT_TTranslation* object, const char* name) {
  if (!object || !name) return -1;
  if (t_chainDepth >= GNT_kMaxChainDepth) {
    Report("NOSUCHNAMETRANS", "GNT transformation name <%s> chained too deeply", name);
    return -1;
  }
  FDB_FILE* file = OpenRules();
  if (!file) return -1;
  ++t_chainDepth;
  char line[FDB_LINE_MAX + 1];
  // -2 means "no such header", to tell it from the parser's own -1, which was already reported.
  int result = -2;
  for (int n; (n = fdb_read_line(file, line)) >= 0;) {
    // The rest of the line must equal the name exactly, case included; of two sections with the
    // same name the first is used.
    if (line[0] != '\\' || std::strcmp(line + 1, name) != 0) continue;
    SetName(object, line + 1);
    result = GNT_ParseSection(object, file);
    break;
  }
  --t_chainDepth;
  fdb_close(file);
  if (result == -2) {
    Report("NOSUCHNAMETRANS", "GNT transformation name <%s> not defined", name);
    return -1;
  }
  return result;
}

// Translates source into out, which needs capacity + 1 bytes. Running out of memory in the C++
// code below becomes a report and -1, so C callers see no exception.
int GNT_Translate(GNT_TTranslation* object, const char* source, char* out, int capacity) {
  try {
    return TranslateWith(object, source, out, capacity);
  } catch (const std::bad_alloc&) {
    Report("OUTMEM", "Not enough memory to do GNT operation");
    return -1;
  }
}

}  // extern "C"

namespace {

int TranslateWith(GNT_TTranslation* object, const char* source, char* out, int capacity) {
  if (!object || !source || !out || capacity < 0) return -1;
  GNT_EnsureController();
  // An object with a built-in name is converted as a whole and its entries are not looked at. This
  // also holds for a chained section, though loading it by name still needs its header in the rule
  // file.
  if (std::strcmp(object->name, kBuiltIn[0]) == 0) return GNT_ServicesForMacToNT(source, out, capacity);
  if (std::strcmp(object->name, kBuiltIn[1]) == 0) return GNT_Latin1ToUTF8(source, out, capacity);
  if (std::strcmp(object->name, kBuiltIn[2]) == 0) return GNT_PcMacLanToNT(source, out, capacity);
  std::snprintf(out, static_cast<std::size_t>(capacity) + 1, "%s", source);
  for (const GNT_TEntry& entry : object->entries) {
    // Each entry works on the result of the one before, so their order matters: "A B" followed by
    // "B C" turns "A" into "C". The copy is needed because out is both the input and the output.
    const std::string w(out);
    // The whole-name conversions are tried in the order v, w, x.
    if (entry.flags & GNT_kDollar) {
      ApplyEntry(entry, w, out, capacity);
    } else if (entry.flags & GNT_kServicesForMac) {
      if (GNT_ServicesForMacToNT(w.c_str(), out, capacity) != 0) return -1;
    } else if (entry.flags & GNT_kLatin1) {
      if (GNT_Latin1ToUTF8(w.c_str(), out, capacity) != 0) return -1;
    } else {
      ApplyEntry(entry, w, out, capacity);
    }
  }
  // The chain starts from the finished result of this table; the call handles the further links
  // itself.
  if (object->chain) {
    const std::string w(out);
    TranslateWith(object->chain, w.c_str(), out, capacity);
  }
  return 0;
}

}  // namespace

extern "C" {

void GNT_DecodeDollarEscapes(const char* source, char* out, int capacity) {
  Out o{out, capacity};
  // Letters come out in lower case until "$" before a letter switches the case, and the next such
  // "$" switches it back: "$My$File" gives "MYfile".
  bool upper = false;
  auto put = [&](unsigned char c) {
    if (!upper && c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c + 32);
    if (upper && c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
    o.Put(c);
  };
  const int n = static_cast<int>(std::strlen(source));
  const int limit = n < capacity ? n : capacity;
  for (int i = 0; i < limit;) {
    const unsigned char c = static_cast<unsigned char>(source[i]);
    // A "$" at the very end has nothing to introduce and stands for itself.
    if (c != '$' || i + 1 >= n) {
      put(c);
      ++i;
      continue;
    }
    const unsigned char d = static_cast<unsigned char>(source[i + 1]);
    if (d == '$') {
      // Written past put, like the other decoded values, so the case switch does not touch
      // characters given by an escape.
      o.Put('$');
      i += 2;
    } else if (std::isalpha(d)) {
      upper = !upper;
      i += 1;  // the letter is read as an ordinary character
    } else if (d >= '4' && d <= '9') {
      if (i + 2 >= n || !std::isalpha(static_cast<unsigned char>(source[i + 2]))) {
        o.Put(static_cast<unsigned char>(0));
        i += 2;
        continue;
      }
      const int letter = std::tolower(static_cast<unsigned char>(source[i + 2]));
      int v;
      // The digit picks a row and the letter the character in it: "$4b" gives 2, "$5a" gives 33
      // "!", "$7b" gives 59 ";", "$8b" gives 91 "[", "$9b" gives 123 "{". In rows 6 to 9 the
      // letter "a" stands apart from the sequence and gives 0, space, "@" and the backquote.
      switch (d) {
        case '4':
          v = letter - 96;
          break;
        case '5':
          v = letter - 64;
          break;
        case '6':
          v = letter == 'a' ? 0 : letter - 71;
          break;
        case '7':
          v = letter == 'a' ? ' ' : letter - 39;
          break;
        case '8':
          v = letter == 'a' ? 64 : letter - 7;
          break;
        default:
          v = letter == 'a' ? '`' : letter + 25;
          break;
      }
      o.Put(static_cast<unsigned char>(v));
      i += 3;
    } else if (d >= '0' && d <= '3') {
      // This form needs three characters after the "$"; a name that ends inside it gets a zero
      // byte and decoding stops.
      if (i + 3 >= n) {
        o.Put(static_cast<unsigned char>(0));
        break;
      }
      const int d2 = static_cast<unsigned char>(source[i + 2]) & 7;
      const int d3 = std::toupper(static_cast<unsigned char>(source[i + 3])) - '0';
      // Read as octal digits: "$101" gives 64 + 0 + 1 = 65, "A". The last place also takes
      // letters: "$10A" gives 64 + 17 = 81. The sum can reach 263, hence the mask below.
      const int v = (d - '0') * 64 + d2 * 8 + d3 % (d2 < 6 ? 32 : 16);
      o.Put(static_cast<unsigned char>(v & 0xFF));
      i += 4;
    } else {
      o.Put('$');
      i += 1;
    }
  }
  o.End();
}

int GNT_ServicesForMacToNT(const char* source, char* out, int capacity) {
  if (!source || !out || capacity <= 0) return -1;
  std::u32string name;
  DecodeMacRoman(source, name);
  std::string s;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char32_t special = SpecialOf(name, i);
    AppendUTF8(s, special ? special : name[i]);
  }
  return Finish(s, out, capacity);
}

// Replaces the same characters as GNT_ServicesForMacToNT, but by their decimal code in brackets:
// "?" gives "[063]", a space at the end "[032]". The codes SpecialOf picks go up to 240, so three
// digits suffice.
int GNT_PcMacLanToNT(const char* source, char* out, int capacity) {
  if (!source || !out || capacity <= 0) return -1;
  std::u32string name;
  DecodeMacRoman(source, name);
  std::string s;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (SpecialOf(name, i)) {
      if (capacity - static_cast<int>(s.size()) < 6) return -1;
      char bracket[8];
      std::snprintf(bracket, sizeof bracket, "[%03u]", static_cast<unsigned>(name[i]));
      s += bracket;
    } else {
      AppendUTF8(s, name[i]);
    }
  }
  return Finish(s, out, capacity);
}

// The input is read as Windows-1252, so byte 0x80 becomes the euro sign, E2 82 AC, and not a
// control character.
int GNT_Latin1ToUTF8(const char* source, char* out, int capacity) {
  if (!source || !out || capacity <= 0) return -1;
  std::u32string name;
  if (!DecodeAnsi(source, name)) return -1;
  std::string s;
  for (const char32_t c : name) AppendUTF8(s, c);
  return Finish(s, out, capacity);
}
}

// The file must stand just behind the section's header and stays open afterwards.
int GNT_ParseSection(GNT_TTranslation* object, FDB_FILE* file) { return ParseLines(object, FileLines(file)); }

// The text begins with the first entry and not with a header, which would end the section at once.
int GNT_ParseSectionText(GNT_TTranslation* object, const std::string& lines) {
  std::size_t at = 0;
  return ParseLines(object, [&](std::string& line) {
    if (at >= lines.size()) return false;
    std::size_t end = lines.find_first_of("\r\n", at);
    if (end == std::string::npos) end = lines.size();
    line = lines.substr(at, end - at);
    // Cut to the length a line of the file can have, so both sources give the parser the same
    // limits.
    if (line.size() > FDB_LINE_MAX) line.resize(FDB_LINE_MAX);
    at = end;
    // "\r\n" counts as one line end, but "\n\n" leaves an empty line between, which closes the
    // section.
    if (at < lines.size() && lines[at] == '\r') ++at;
    if (at < lines.size() && lines[at] == '\n') ++at;
    return true;
  });
}
