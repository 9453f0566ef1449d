// Font metrics for placing text: CMaps (code space, CIDs, usecmap), composite widths, and the
// widths of simple fonts, from /Widths or, without them, from the font program's advances
// read with FreeType (the embedded program, else the URW font standing for a standard font).
#include "pde_fonts.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iconv.h>
#include <mutex>
#include <set>
#include <sstream>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "pdfl_internal.h"

#include "pdflib/pdfl_limits.h"

namespace pdfl {

// ------------------------------------------------------------------------------- CMaps
std::size_t CMapData::Split(const unsigned char* bytes, std::size_t n, std::uint32_t* code, bool* valid) const {
  *valid = true;
  // Identity CMaps take two bytes big-endian and never consult space. A lone trailing byte is
  // reported invalid, but n is still returned, so that byte is consumed.
  if (identity) {
    if (n >= 2) {
      *code = (static_cast<std::uint32_t>(bytes[0]) << 8) | bytes[1];
      return 2;
    }
    *code = 0;
    *valid = false;
    return n;
  }
  // Shorter codes are tried first. With the ranges <00>-<80> and <8140>-<9FFC>, the bytes 81 40
  // fail at length 1, since 0x81 is above 0x80, and then match at length 2 as 0x8140. A range
  // counts only for codes of its own byte length.
  std::uint32_t c = 0;
  for (std::size_t len = 1; len <= std::min<std::size_t>(n, 4); ++len) {
    c = (c << 8) | bytes[len - 1];
    for (const Range& r : space)
      if (r.length == len && c >= r.low && c <= r.high) {
        *code = c;
        return len;
      }
  }
  *code = 0;
  *valid = false;
  // An unmatched byte is skipped alone, so a caller walking a string still moves forward. 0 comes
  // back only for empty input.
  return n > 0 ? 1 : 0;
}

// Derives the lookup table that CID() searches from mappings. It has to run again after any change
// to mappings, because CID() never reads mappings itself.
void CMapData::BuildIndex() {
  index.clear();
  index.reserve(mappings.size());
  for (std::size_t i = 0; i < mappings.size(); ++i) {
    const Range& r = mappings[i];
    // The position in mappings is kept as order because sorting loses it, and CID() needs it to
    // let a later mapping win over an earlier one.
    index.push_back({r.low, r.high, r.high, r.cid, static_cast<std::uint32_t>(i), r.length});
  }
  std::sort(index.begin(), index.end(), [](const Indexed& a, const Indexed& b) {
    return a.length != b.length ? a.length < b.length : a.low < b.low;
  });
  // maxHigh becomes the largest high among this entry and the earlier ones of the same length. For
  // 10-90, 20-30 and 40-50 it is 90 in all three, so a search for 60 doesn't give up at 40-50
  // before reaching 10-90. The running maximum starts afresh where the length changes.
  for (std::size_t i = 1; i < index.size(); ++i)
    if (index[i].length == index[i - 1].length) index[i].maxHigh = std::max(index[i].high, index[i - 1].maxHigh);
}

// Example with one-byte mappings 00-7F to CID 1, then 20-2F to CID 500. Code 0x25 lies in both,
// and the later one wins with 500 + 5 = 505. Code 0x40 misses 20-2F, but maxHigh there is 0x7F, so
// the walk goes on to 00-7F and gives 1 + 64 = 65.
std::uint32_t CMapData::CID(std::uint32_t code, std::size_t length) const {
  if (identity && index.empty()) return code;
  // The last mapping (in CMap order) that holds the code: candidates start at or before the
  // code and end after it; walking back stops where no earlier range reaches the code.
  auto it = std::upper_bound(index.begin(), index.end(), std::make_pair(length, code),
                             [](const std::pair<std::size_t, std::uint32_t>& v, const Indexed& e) {
                               // This must order by length and then low, exactly as BuildIndex
                               // sorts, or the binary search would land in the wrong place.
                               return v.first != e.length ? v.first < e.length : v.second < e.low;
                             });
  const Indexed* best = nullptr;
  while (it != index.begin()) {
    --it;
    if (it->length != length || it->maxHigh < code) break;
    if (code <= it->high && (!best || it->order > best->order)) best = &*it;
  }
  if (best) return best->cid + (code - best->low);
  // An identity CMap that also has explicit mappings uses them first and falls back to the code
  // itself. Otherwise an unmapped code is CID 0.
  return identity ? code : 0;
}

namespace {

// A PostScript-like token of a CMap: a hex string (as its bytes), a name, a number or a word.
struct Token {
  // The default kind is kEnd, so Next() signals the end of the text by returning an untouched
  // token.
  enum Kind { kEnd, kHex, kName, kNumber, kWord, kOther } kind = kEnd;
  std::string text;
  long long number = 0;
};

// Splits CMap text into tokens, one per call to Next(). It holds a reference to the text, which
// must outlive the lexer. Each call that doesn't return kEnd moves pos_ forward, so broken input
// can't stall the reader.
class CMapLexer {
 public:
  explicit CMapLexer(const std::string& s) : s_(s) {}
  Token Next() {
    Token t;
    // Loops because a comment may be followed by more white space and further comments before the
    // next token.
    for (;;) {
      while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
      if (pos_ < s_.size() && s_[pos_] == '%') {
        while (pos_ < s_.size() && s_[pos_] != '\n' && s_[pos_] != '\r') ++pos_;
        continue;
      }
      break;
    }
    if (pos_ >= s_.size()) return t;
    const char c = s_[pos_];
    if (c == '<' && pos_ + 1 < s_.size() && s_[pos_ + 1] != '<') {
      ++pos_;
      std::string hex;
      // Anything that isn't a hex digit, such as a space or line break, is dropped. An unclosed
      // string runs to the end of the text; pos_ may then stand one past the size, which the
      // bounds checks here allow for.
      while (pos_ < s_.size() && s_[pos_] != '>') {
        if (std::isxdigit(static_cast<unsigned char>(s_[pos_]))) hex += s_[pos_];
        ++pos_;
      }
      ++pos_;
      // An odd digit count is padded with a zero, as PostScript does: <ABC> becomes the bytes AB
      // C0.
      if (hex.size() % 2) hex += '0';
      t.kind = Token::kHex;
      for (std::size_t i = 0; i + 1 < hex.size() && t.text.size() < 8; i += 2)
        t.text += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
      if (hex.size() > 16) t.text.append(8, '\0');  // longer than 4 bytes: refused by the reader
      return t;
    }
    if (c == '(') {  // a literal string (names in usecmap headers, registry text): skipped
      int depth = 0;
      for (; pos_ < s_.size(); ++pos_) {
        // Steps over the escaped character as well, so an escaped parenthesis doesn't change the
        // nesting depth.
        if (s_[pos_] == '\\') {
          ++pos_;
          continue;
        }
        if (s_[pos_] == '(') ++depth;
        if (s_[pos_] == ')' && --depth == 0) {
          ++pos_;
          break;
        }
      }
      t.kind = Token::kOther;
      return t;
    }
    const std::size_t start = pos_;
    if (c == '/') ++pos_;
    // strchr also finds the terminating NUL of its list, so a NUL byte in the text ends a word
    // like a delimiter does.
    while (pos_ < s_.size() && !std::isspace(static_cast<unsigned char>(s_[pos_])) &&
           !std::strchr("[]<>(){}/%", s_[pos_]))
      ++pos_;
    // Without this step a character such as ']' would be returned forever, since the loop above
    // doesn't consume it. A '/' never gets here because it was already stepped over; on its own it
    // yields an empty name.
    if (pos_ == start) {  // a delimiter on its own
      ++pos_;
      t.kind = Token::kOther;
      t.text = std::string(1, c);
      return t;
    }
    t.text = s_.substr(start, pos_ - start);
    if (c == '/') {
      t.kind = Token::kName;
      t.text = t.text.substr(1);
      return t;
    }
    char* end = nullptr;
    const long long v = std::strtoll(t.text.c_str(), &end, 10);
    // Only text that converts in full is a number: 12 is one, while 12.5 and 12a are words.
    if (end && *end == '\0') {
      t.kind = Token::kNumber;
      t.number = v;
    } else {
      t.kind = Token::kWord;
    }
    return t;
  }

 private:
  const std::string& s_;
  std::size_t pos_ = 0;
};

// Stores a hex token as one bound of a range, read big-endian: <8140> gives 0x8140. The first
// bound sets the range's byte length and the second must have the same one, so <20> <7EFF> is
// refused. Empty strings and codes over four bytes are refused too.
bool CodeOf(const Token& t, CMapData::Range& r, bool high) {
  if (t.kind != Token::kHex || t.text.empty() || t.text.size() > 4) return false;
  std::uint32_t v = 0;
  for (unsigned char b : t.text) v = (v << 8) | b;
  if (r.length && r.length != t.text.size()) return false;
  r.length = static_cast<std::uint8_t>(t.text.size());
  (high ? r.high : r.low) = v;
  return true;
}

// Guards both gPredefined and gFontFolder.
std::mutex gCMapMutex;
constexpr std::size_t kMaxCachedCMaps = kPDFL_MaxCachedCMaps;
// Entries are never removed or replaced by a new search once found here, so a name keeps its first
// result for the life of the process, even if the folders change later.
std::map<std::string, std::shared_ptr<const CMapData>> gPredefined;
std::string gFontFolder = "/usr/share/fonts/type1/urw-base35";

std::string ReadWhole(const std::filesystem::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The file of a predefined CMap: <folder>/<name> or <folder>/<collection>/<name>.
std::string FindCMapFile(const std::string& name) {
  namespace fs = std::filesystem;
  std::vector<std::string> folders;
  // The configured folder is searched before the system one, and Options() is asked only once the
  // library is initialized.
  if (Initialized() && !Options().cmapFolder.empty()) folders.push_back(Options().cmapFolder);
  folders.push_back("/usr/share/poppler/cMap");
  std::error_code ec;
  for (const std::string& folder : folders) {
    if (fs::is_regular_file(fs::path(folder) / name, ec)) return (fs::path(folder) / name).string();
    // The error_code overloads make a missing or unreadable folder end this loop instead of
    // throwing; the search then goes on with the next folder.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
      if (it->is_directory(ec) && fs::is_regular_file(it->path() / name, ec)) return (it->path() / name).string();
  }
  return {};
}

std::shared_ptr<const CMapData> Predefined(const std::string& name, int depth) {
  // Names come from the document: only plain file names are looked up.
  if (name.empty() || name.size() > 100 || name.find('/') != std::string::npos ||
      name.find("..") != std::string::npos || name[0] == '.' ||
      std::any_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x21; }))
    return nullptr;
  // The identity CMaps are built in place, so they need no CMap files on the system and take no
  // room in the cache.
  if (name == "Identity-H" || name == "Identity-V") {
    auto m = std::make_shared<CMapData>();
    m->identity = true;
    m->wmode = name == "Identity-V" ? 1 : 0;
    m->space.push_back({0, 0xFFFF, 2, 0});
    return m;
  }
  {
    // The lock covers only the lookup. ParseCMap below can come back into this function through
    // usecmap, and holding a non-recursive mutex across that call would deadlock. Two threads may
    // therefore parse the same file at once, which costs only time.
    std::lock_guard lock(gCMapMutex);
    if (auto it = gPredefined.find(name); it != gPredefined.end()) return it->second;
  }
  const std::string file = FindCMapFile(name);
  // The result is cached only after parsing, so a CMap that uses itself isn't found in the cache
  // on the way down. It recurses with a growing depth until ParseCMap returns null.
  std::shared_ptr<const CMapData> m = file.empty() ? nullptr : ParseCMap(ReadWhole(file), depth + 1);
  std::lock_guard lock(gCMapMutex);
  // A null result is stored as well, so a name without a file isn't searched for on disk again.
  // When the cache is full, the result is still returned but not kept.
  if (gPredefined.size() < kMaxCachedCMaps) gPredefined[name] = m;  // names come from documents: bounded
  return m;
}

}  // namespace

// Reads the text in one pass, looking back at the two previous tokens for the operands of an
// operator. Null is returned only when the depth limit is passed; text without any usable entry
// gives a CMap with empty tables.
std::shared_ptr<const CMapData> ParseCMap(const std::string& text, int depth) {
  if (depth > kMaxCMapDepth) return nullptr;  // usecmap chains end here, cycles included
  auto m = std::make_shared<CMapData>();
  CMapLexer lex(text);
  Token prev, prev2;
  std::size_t entries = 0;
  for (Token t = lex.Next(); t.kind != Token::kEnd; t = lex.Next()) {
    if (t.kind == Token::kWord) {
      const std::string& w = t.text;
      // PostScript order puts the operand first: /Name usecmap. A parent that can't be loaded is
      // ignored and parsing goes on.
      if (w == "usecmap" && prev.kind == Token::kName) {
        std::shared_ptr<const CMapData> parent = Predefined(prev.text, depth);
        if (parent) {
          m->identity = m->identity || parent->identity;
          // The parent's entries go in front of those read so far, because CID() prefers the later
          // mapping. That lets this CMap override its parent wherever both map a code.
          m->space.insert(m->space.begin(), parent->space.begin(), parent->space.end());
          m->mappings.insert(m->mappings.begin(), parent->mappings.begin(), parent->mappings.end());
          m->wmode = parent->wmode;
        }
      } else if (w == "def" && prev2.kind == Token::kName && prev2.text == "WMode" && prev.kind == Token::kNumber) {
        m->wmode = prev.number == 1 ? 1 : 0;
      } else if (w == "begincodespacerange" || w == "begincidrange" || w == "begincidchar") {
        // The three block kinds share one loop: code space ranges have two bounds, cidrange has
        // two bounds and a CID, and cidchar has one code and a CID. For example, <20> <7E> 1 in a
        // cidrange maps 0x20 to CID 1 and 0x41 to CID 34.
        const bool space = w == "begincodespacerange", single = w == "begincidchar";
        const std::string endWord = space ? "endcodespacerange" : single ? "endcidchar" : "endcidrange";
        // Entries run to the end keyword (or the data's end), whatever count was announced.
        for (;;) {
          Token a = lex.Next();
          if (a.kind == Token::kEnd || (a.kind == Token::kWord && a.text == endWord)) break;
          CMapData::Range r;
          bool ok = CodeOf(a, r, false);
          if (single) {
            r.high = r.low;
          } else {
            Token b = lex.Next();
            // An end keyword in the middle of an entry drops that entry and closes the block.
            // Reading on would take the tokens after the block as more entries.
            if (b.kind == Token::kWord && b.text == endWord) break;
            ok = ok && CodeOf(b, r, true) && r.high >= r.low;
          }
          if (!space) {
            Token c = lex.Next();
            if (c.kind == Token::kWord && c.text == endWord) break;
            // The CID is limited to 24 bits. An out-of-range value is still cast on the next line,
            // but the entry is then discarded because ok is false.
            ok = ok && c.kind == Token::kNumber && c.number >= 0 && c.number <= 0xFFFFFF;
            r.cid = static_cast<std::uint32_t>(c.number);
          }
          if (!ok) continue;  // a malformed entry is skipped
          // The limit counts code space and CID entries of this text together, without those taken
          // from a parent. What was read up to here is kept, and it needs its index before it is
          // returned.
          if (++entries > kMaxCMapEntries) {
            m->BuildIndex();
            return m;
          }
          (space ? m->space : m->mappings).push_back(r);
        }
      }
    }
    // The shift comes last, so the operator code above sees the operands before it. prev2 must be
    // filled first, since the next line overwrites prev.
    prev2 = std::move(prev);
    prev = std::move(t);
  }
  if (m->space.empty() && m->identity) m->space.push_back({0, 0xFFFF, 2, 0});
  m->BuildIndex();
  return m;
}

std::shared_ptr<const CMapData> PredefinedCMap(const std::string& name) { return Predefined(name, 0); }

// Accepts the name of a predefined CMap or an embedded stream; anything else, or a stream that
// fails to decode, gives null. ReadMetrics then falls back to two-byte identity codes.
std::shared_ptr<const CMapData> FontCMap(QPDFObjectHandle encoding) {
  if (encoding.isName()) return PredefinedCMap(encoding.getName().substr(1));
  if (!encoding.isStream()) return nullptr;
  std::string text;
  try {
    text = StreamBytes(Wrap(encoding, nullptr), cosOpenFiltered);
  } catch (...) {
    return nullptr;
  }
  // /UseCMap of the stream dictionary: a name, or another CMap stream (one level).
  QPDFObjectHandle use = encoding.getDict().getKey("/UseCMap");
  // Parsing starts at depth 1 here and at 2 for a parent stream, which leaves less of the depth
  // limit for usecmap operators inside them.
  std::shared_ptr<const CMapData> own = ParseCMap(text, 1);
  if (!own) return nullptr;
  std::shared_ptr<const CMapData> parent;
  if (use.isName())
    parent = PredefinedCMap(use.getName().substr(1));
  else if (use.isStream() && !use.isSameObjectAs(encoding)) {
    try {
      parent = ParseCMap(StreamBytes(Wrap(use, nullptr), cosOpenFiltered), 2);
    } catch (...) {
    }
  }
  if (!parent) return own;
  // Works on a copy, with the parent's entries in front so that the stream's own mappings win. The
  // copied index covers only the own mappings, hence the rebuild. wmode stays that of the stream
  // itself.
  auto merged = std::make_shared<CMapData>(*own);
  merged->identity = own->identity || parent->identity;
  merged->space.insert(merged->space.begin(), parent->space.begin(), parent->space.end());
  merged->mappings.insert(merged->mappings.begin(), parent->mappings.begin(), parent->mappings.end());
  merged->BuildIndex();
  return merged;
}

// ------------------------------------------------------------------------------ widths
double FontMetrics::Width(long long code) const {
  // For a composite font the argument is a CID, not a character code, because the table is keyed
  // from /W. A caller must map the code through the CMap first.
  if (composite) {
    auto it = cidWidths.find(code);
    return (it != cidWidths.end() ? it->second : defaultWidth) * scale;
  }
  return (code >= 0 && code < 256 ? widths[code] : 0) * scale;
}

double FontMetrics::VerticalAdvance(long long cid) const {
  auto it = cidVertical.find(cid);
  return it != cidVertical.end() ? it->second : defaultVertical;
}

std::pair<double, double> FontMetrics::VerticalOrigin(long long cid) const {
  auto it = cidOrigins.find(cid);
  // Without an entry from /W2 the origin sits halfway across the glyph's horizontal width, at the
  // default height.
  return it != cidOrigins.end() ? it->second : std::pair<double, double>{Width(cid) / 2, defaultOriginY};
}

// Affects fonts read after this call; metrics already returned don't change.
void SetStandardFontFolder(const std::string& folder) {
  std::lock_guard lock(gCMapMutex);
  gFontFolder = folder;
}

namespace {

constexpr std::size_t kMaxCidWidths = kPDFL_MaxCidWidths;

// /W (one number per CID) or /W2 (three numbers per CID: w1y vx vy; w1y kept in out, vx vy in
// origins).
void ReadCidArray(QPDFObjectHandle w, std::size_t per, std::map<long long, double>& out,
                  std::map<long long, std::pair<double, double>>* origins = nullptr) {
  auto origin = [&](long long cid, QPDFObjectHandle vx, QPDFObjectHandle vy) {
    if (origins && vx.isNumber() && vy.isNumber()) (*origins)[cid] = {vx.getNumericValue(), vy.getNumericValue()};
  };
  if (!w.isArray()) return;
  const int n = w.getArrayNItems();
  // CIDs written, ranges counted in full: ranges that cover each other again and again end here.
  std::size_t work = 0;
  // The two limits differ: out.size() counts distinct CIDs, while work also counts rewrites of the
  // same CID. For /W, 10 [500 600] 20 29 250 gives CID 10 width 500, CID 11 width 600 and CIDs 20
  // to 29 width 250.
  for (int i = 0; i < n && out.size() < kMaxCidWidths && work < kMaxCidWidths;) {
    QPDFObjectHandle first = w.getArrayItem(i);
    if (!first.isInteger() || i + 1 >= n) break;
    QPDFObjectHandle next = w.getArrayItem(i + 1);
    if (next.isArray()) {  // c [w1 w2 ...]
      const int m = next.getArrayNItems();
      for (int k = 0; k + static_cast<int>(per) <= m && work < kMaxCidWidths; k += static_cast<int>(per), ++work)
        if (next.getArrayItem(k).isNumber()) {
          // k steps over whole groups of per numbers, so k / per is the offset from the first CID.
          // For /W2, 5 [-1000 250 772] stores -1000 for CID 5, with the origin 250, 772.
          const long long cid = first.getIntValue() + k / static_cast<int>(per);
          out[cid] = next.getArrayItem(k).getNumericValue();
          if (per == 3) origin(cid, next.getArrayItem(k + 1), next.getArrayItem(k + 2));
        }
      i += 2;
    } else if (i + 1 + static_cast<int>(per) < n && next.isInteger() &&
               w.getArrayItem(i + 2).isNumber()) {  // c1 c2 w...
      const double width = w.getArrayItem(i + 2).getNumericValue();
      // The bounds come from the document and may span billions of CIDs, so work has to be checked
      // at each step and not just between entries.
      for (long long c = first.getIntValue(); c <= next.getIntValue() && work < kMaxCidWidths; ++c, ++work) {
        out[c] = width;
        if (per == 3) origin(c, w.getArrayItem(i + 3), w.getArrayItem(i + 4));
      }
      i += 2 + static_cast<int>(per);
    } else {
      // An entry of neither form ends the reading, because the start of the next one can't be
      // told. What was read before it is kept.
      break;
    }
  }
}

// The standard font a /BaseFont stands for, as a URW file name; empty when none.
std::string StandardFile(std::string name, QPDFObjectHandle descriptor) {
  // ABCDEF+Arial,Bold is looked up as Arial,Bold. The size check makes sure that something is left
  // after the prefix.
  if (name.size() > 7 && name[6] == '+') name = name.substr(7);  // a subset prefix
  struct Alias {
    const char* name;
    const char* file;
  };
  static const Alias kAliases[] = {
      {"Courier", "NimbusMonoPS-Regular"},
      {"Courier-Bold", "NimbusMonoPS-Bold"},
      {"Courier-Oblique", "NimbusMonoPS-Italic"},
      {"Courier-BoldOblique", "NimbusMonoPS-BoldItalic"},
      {"Helvetica", "NimbusSans-Regular"},
      {"Helvetica-Bold", "NimbusSans-Bold"},
      {"Helvetica-Oblique", "NimbusSans-Italic"},
      {"Helvetica-BoldOblique", "NimbusSans-BoldItalic"},
      {"Times-Roman", "NimbusRoman-Regular"},
      {"Times-Bold", "NimbusRoman-Bold"},
      {"Times-Italic", "NimbusRoman-Italic"},
      {"Times-BoldItalic", "NimbusRoman-BoldItalic"},
      {"Symbol", "StandardSymbolsPS"},
      {"ZapfDingbats", "D050000L"},
      // The usual names of the same faces.
      {"CourierNew", "NimbusMonoPS-Regular"},
      {"CourierNew,Bold", "NimbusMonoPS-Bold"},
      {"CourierNew,Italic", "NimbusMonoPS-Italic"},
      {"CourierNew,BoldItalic", "NimbusMonoPS-BoldItalic"},
      {"Arial", "NimbusSans-Regular"},
      {"Arial,Bold", "NimbusSans-Bold"},
      {"Arial,Italic", "NimbusSans-Italic"},
      {"Arial,BoldItalic", "NimbusSans-BoldItalic"},
      {"ArialMT", "NimbusSans-Regular"},
      {"Arial-BoldMT", "NimbusSans-Bold"},
      {"Arial-ItalicMT", "NimbusSans-Italic"},
      {"Arial-BoldItalicMT", "NimbusSans-BoldItalic"},
      {"TimesNewRoman", "NimbusRoman-Regular"},
      {"TimesNewRoman,Bold", "NimbusRoman-Bold"},
      {"TimesNewRoman,Italic", "NimbusRoman-Italic"},
      {"TimesNewRoman,BoldItalic", "NimbusRoman-BoldItalic"},
      {"TimesNewRomanPSMT", "NimbusRoman-Regular"},
      {"TimesNewRomanPS-BoldMT", "NimbusRoman-Bold"},
      {"TimesNewRomanPS-ItalicMT", "NimbusRoman-Italic"},
      {"TimesNewRomanPS-BoldItalicMT", "NimbusRoman-BoldItalic"},
  };
  for (const Alias& a : kAliases)
    if (name == a.name) return a.file;
  // Another font, not embedded: the standard family its descriptor's flags suggest.
  long long flags = 0;
  if (descriptor.isDictionary() && descriptor.getKey("/Flags").isInteger())
    flags = descriptor.getKey("/Flags").getIntValue();
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  // Style comes from the name or the flags, whichever says so. An unlisted Foo-BoldOblique with
  // flags 2 becomes NimbusRoman-BoldItalic, and with flags 0 NimbusSans-BoldItalic.
  const bool bold = lower.find("bold") != std::string::npos || (flags & (1 << 18));
  const bool italic =
      lower.find("italic") != std::string::npos || lower.find("oblique") != std::string::npos || (flags & (1 << 6));
  const std::string style = bold && italic ? "BoldItalic" : bold ? "Bold" : italic ? "Italic" : "Regular";
  // The order decides when both bits are set: the monospaced family wins over the serif one.
  if (flags & 1) return "NimbusMonoPS-" + style;
  if (flags & 2) return "NimbusRoman-" + style;
  return "NimbusSans-" + style;
}

// A code of a single-byte code page to Unicode, through iconv (WinAnsi: CP1252, MacRoman:
// MACINTOSH); 0 when unmapped.
void CodePageToUnicode(const char* page, std::uint32_t out[256]) {
  std::fill(out, out + 256, 0u);
  iconv_t cd = iconv_open("UTF-32BE", page);
  if (cd == reinterpret_cast<iconv_t>(-1)) return;
  for (int c = 0; c < 256; ++c) {
    char in = static_cast<char>(c);
    unsigned char buf[4] = {};
    char* ip = &in;
    char* op = reinterpret_cast<char*>(buf);
    std::size_t il = 1, ol = 4;
    // Resets the conversion state, so a byte that failed to convert can't affect the next one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    // A code counts only if it fills exactly four output bytes. The CP1252 byte 0x80 gives 00 00
    // 20 AC, which is stored as 0x20AC.
    if (iconv(cd, &ip, &il, &op, &ol) != static_cast<std::size_t>(-1) && ol == 0)
      out[c] = (static_cast<std::uint32_t>(buf[0]) << 24) | (buf[1] << 16) | (buf[2] << 8) | buf[3];
  }
  iconv_close(cd);
}

// Held by ProgramWidths and ReadProgram for as long as their Face exists. In both, the lock is
// declared before the Face, so the face is closed before the mutex is released.
std::mutex gFreeTypeMutex;

// The program of a font dictionary (simple, or the descendant of a composite font): the
// embedded program's bytes, else the file of the URW font standing for it.
void FindProgram(QPDFObjectHandle font, std::string& program, std::string& file) {
  QPDFObjectHandle fd = font.getKey("/FontDescriptor");
  program.clear();
  file.clear();
  if (fd.isDictionary())
    for (const char* key : {"/FontFile", "/FontFile2", "/FontFile3"}) {
      QPDFObjectHandle s = fd.getKey(key);
      if (!s.isStream()) continue;
      try {
        program = StreamBytes(Wrap(s, nullptr), cosOpenFiltered);
      } catch (...) {
        program.clear();
      }
      // The first key that holds a stream decides. If it fails to decode, the program stays empty
      // and the substitute font file below is used.
      break;
    }
  if (program.empty()) {
    QPDFObjectHandle base = font.getKey("/BaseFont");
    std::string folder;
    {
      // The folder is copied under the lock, so the path can be built without holding it.
      std::lock_guard lock(gCMapMutex);
      folder = gFontFolder;
    }
    file = folder + "/" + StandardFile(base.isName() ? base.getName().substr(1) : "", fd) + ".t1";
  }
}

// Code -> glyph of a simple font in its program's face: the base encoding, then /Differences
// by name.
void CodeGlyphs(QPDFObjectHandle font, FT_Face face, FT_UInt gids[256]) {
  std::fill(gids, gids + 256, 0u);
  QPDFObjectHandle enc = font.getKey("/Encoding");
  QPDFObjectHandle baseName = enc.isName()         ? enc
                              : enc.isDictionary() ? enc.getKey("/BaseEncoding")
                                                   : QPDFObjectHandle::newNull();
  const std::string baseEnc = baseName.isName() ? baseName.getName() : "";
  const char* page = baseEnc == "/WinAnsiEncoding" ? "CP1252" : baseEnc == "/MacRomanEncoding" ? "MACINTOSH" : nullptr;
  // The Unicode route needs both a known base encoding and a Unicode charmap in the face. If
  // either is missing, the program's own encoding is used.
  if (page && FT_Select_Charmap(face, FT_ENCODING_UNICODE) == 0) {
    std::uint32_t uni[256];
    CodePageToUnicode(page, uni);
    for (int c = 0; c < 256; ++c) gids[c] = uni[c] ? FT_Get_Char_Index(face, uni[c]) : 0;
  } else {
    // The program's own encoding (StandardEncoding for the text faces).
    bool mapped = FT_Select_Charmap(face, FT_ENCODING_ADOBE_CUSTOM) == 0 ||
                  FT_Select_Charmap(face, FT_ENCODING_ADOBE_STANDARD) == 0 ||
                  FT_Select_Charmap(face, FT_ENCODING_ADOBE_LATIN_1) == 0;
    if (!mapped && face->num_charmaps > 0) mapped = FT_Set_Charmap(face, face->charmaps[0]) == 0;
    if (mapped)
      for (int c = 0; c < 256; ++c) {
        gids[c] = FT_Get_Char_Index(face, static_cast<FT_ULong>(c));
        // Symbol charmaps often place their glyphs from 0xF000 upwards, so code 0x41 is tried
        // again as 0xF041.
        if (!gids[c] && face->charmap && face->charmap->encoding == FT_ENCODING_MS_SYMBOL)
          gids[c] = FT_Get_Char_Index(face, 0xF000u + static_cast<FT_ULong>(c));
      }
  }
  QPDFObjectHandle diffs = enc.isDictionary() ? enc.getKey("/Differences") : QPDFObjectHandle::newNull();
  // Names can be resolved only if the face carries glyph names; without them the base encoding
  // stands. A number sets the code and each name after it takes the next one: 65 /A /B puts A at
  // 65 and B at 66.
  if (diffs.isArray() && FT_HAS_GLYPH_NAMES(face)) {
    long long code = -1;
    for (int i = 0; i < diffs.getArrayNItems() && i < 4096; ++i) {
      QPDFObjectHandle d = diffs.getArrayItem(i);
      if (d.isInteger()) {
        code = d.getIntValue();
      } else if (d.isName() && code >= 0 && code < 256) {
        std::string glyph = d.getName().substr(1);
        // FreeType returns glyph 0 for a name the face doesn't have, and that replaces the glyph
        // from the base encoding.
        gids[code++] = FT_Get_Name_Index(face, glyph.data());
      } else {
        ++code;
      }
    }
  }
}

// A FreeType face over a program's bytes or file, with its library, closed on destruction.
struct Face {
  // Both handles start as null, so the destructor can tell what was opened. A null face is how
  // callers see that opening failed.
  FT_Library lib = nullptr;
  FT_Face face = nullptr;
  Face(const std::string& program, const std::string& file) {
    if (FT_Init_FreeType(&lib)) {
      lib = nullptr;
      return;
    }
    // FT_New_Memory_Face doesn't copy the bytes, so the program string must stay alive and
    // unchanged for as long as the Face does.
    const FT_Error err = program.empty() ? FT_New_Face(lib, file.c_str(), 0, &face)
                                         : FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(program.data()),
                                                              static_cast<FT_Long>(program.size()), 0, &face);
    if (err) face = nullptr;
  }
  ~Face() {
    // The face belongs to the library, so it is released first.
    if (face) FT_Done_Face(face);
    if (lib) FT_Done_FreeType(lib);
  }
  Face(const Face&) = delete;
  Face& operator=(const Face&) = delete;
};

// Advances of every code of a simple font without /Widths.
bool ProgramWidths(QPDFObjectHandle font, double widths[256]) {
  std::string program, file;
  FindProgram(font, program, file);
  std::lock_guard lock(gFreeTypeMutex);
  const Face done(program, file);
  // On failure widths is left untouched, and ReadMetrics fills it with the missing width.
  if (!done.face) return false;
  FT_Face face = done.face;
  const double unitsPerEm = face->units_per_EM ? face->units_per_EM : 1000;
  FT_UInt gids[256];
  CodeGlyphs(font, face, gids);
  for (int c = 0; c < 256; ++c) {
    // FT_LOAD_NO_SCALE gives advances in font units, so no character size has to be set. Codes
    // without a glyph load glyph 0 and get its advance.
    if (FT_Load_Glyph(face, gids[c], FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_IGNORE_TRANSFORM) != 0) {
      widths[c] = 0;
      continue;
    }
    // Converts to thousandths of an em: an advance of 1139 at 2048 units per em is about 556.15.
    widths[c] = static_cast<double>(face->glyph->metrics.horiAdvance) * 1000.0 / unitsPerEm;
  }
  return true;
}

}  // namespace

FontMetrics ReadMetrics(QPDFObjectHandle font) {
  FontMetrics m;
  if (!font.isDictionary()) return m;
  QPDFObjectHandle sub = font.getKey("/Subtype");
  if (sub.isName() && sub.getName() == "/Type0") {
    m.composite = true;
    m.cmap = FontCMap(font.getKey("/Encoding"));
    if (!m.cmap) m.cmap = PredefinedCMap("Identity-H");  // an unreadable CMap: two-byte codes
    QPDFObjectHandle desc = font.getKey("/DescendantFonts");
    // A descendant given directly as a dictionary, without the array around it, is accepted too.
    QPDFObjectHandle cid = desc.isArray() && desc.getArrayNItems() > 0 ? desc.getArrayItem(0) : desc;
    if (!cid.isDictionary()) return m;
    QPDFObjectHandle dw = cid.getKey("/DW");
    if (dw.isNumber()) m.defaultWidth = dw.getNumericValue();
    ReadCidArray(cid.getKey("/W"), 1, m.cidWidths);
    QPDFObjectHandle dw2 = cid.getKey("/DW2");
    // /DW2 holds the origin's height first and the vertical advance second, so element 1 goes with
    // w1y of /W2 and element 0 with its vy.
    if (dw2.isArray() && dw2.getArrayNItems() == 2 && dw2.getArrayItem(1).isNumber())
      m.defaultVertical = dw2.getArrayItem(1).getNumericValue();
    if (dw2.isArray() && dw2.getArrayNItems() == 2 && dw2.getArrayItem(0).isNumber())
      m.defaultOriginY = dw2.getArrayItem(0).getNumericValue();
    ReadCidArray(cid.getKey("/W2"), 3, m.cidVertical, &m.cidOrigins);
    return m;
  }
  QPDFObjectHandle fc = font.getKey("/FirstChar"), widths = font.getKey("/Widths");
  QPDFObjectHandle fd = font.getKey("/FontDescriptor");
  const double missing =
      fd.isDictionary() && fd.getKey("/MissingWidth").isNumber() ? fd.getKey("/MissingWidth").getNumericValue() : 0;
  const bool type3 = sub.isName() && sub.getName() == "/Type3";
  // A Type3 font always takes this branch, even without /Widths, because its glyphs are content
  // streams and there is no font program to measure.
  if (widths.isArray() || type3) {
    const long long first = fc.isInteger() ? fc.getIntValue() : 0;
    std::fill(m.widths, m.widths + 256, missing);
    const int n = widths.isArray() ? widths.getArrayNItems() : 0;
    // Entry 0 of /Widths belongs to /FirstChar. With a first code of 32 and three entries, codes
    // 32 to 34 are set and the rest keep the missing width. A negative first code skips entries:
    // with -2, code 0 reads entry 2.
    for (long long c = std::max(0LL, first); c < 256 && c - first < n; ++c) {
      QPDFObjectHandle v = widths.getArrayItem(static_cast<int>(c - first));
      m.widths[c] = v.isNumber() ? v.getNumericValue() : missing;
    }
  } else if (!ProgramWidths(font, m.widths)) {
    std::fill(m.widths, m.widths + 256, missing);
  }
  QPDFObjectHandle fm = font.getKey("/FontMatrix");
  if (type3 && fm.isArray() && fm.getArrayNItems() == 6 && fm.getArrayItem(0).isNumber())
    m.scale = fm.getArrayItem(0).getNumericValue() * 1000;
  return m;
}

FontProgram ReadProgram(QPDFObjectHandle font) {
  FontProgram out;
  if (!font.isDictionary()) return out;
  QPDFObjectHandle sub = font.getKey("/Subtype");
  // Type3 fonts have no font program, so the result stays at its defaults.
  if (sub.isName() && sub.getName() == "/Type3") return out;
  QPDFObjectHandle program = font;
  if (sub.isName() && sub.getName() == "/Type0") {
    out.composite = true;
    QPDFObjectHandle desc = font.getKey("/DescendantFonts");
    program = desc.isArray() && desc.getArrayNItems() > 0 ? desc.getArrayItem(0) : desc;
    if (!program.isDictionary()) return out;
    QPDFObjectHandle map = program.getKey("/CIDToGIDMap");
    if (map.isStream()) {
      std::string bytes;
      try {
        bytes = StreamBytes(Wrap(map, nullptr), cosOpenFiltered);
      } catch (...) {
        bytes.clear();
      }
      // The map holds two big-endian bytes per CID: the bytes 00 05 at offset 6 give glyph 5 for
      // CID 3. An odd last byte is ignored, and 65536 entries cover every two-byte CID.
      const std::size_t n = std::min<std::size_t>(bytes.size() / 2, 65536);
      out.cidToGid.resize(n);
      for (std::size_t i = 0; i < n; ++i)
        out.cidToGid[i] =
            (static_cast<unsigned char>(bytes[2 * i]) << 8) | static_cast<unsigned char>(bytes[2 * i + 1]);
      out.hasCidToGid = true;
    }
  }
  // Run before taking gFreeTypeMutex, so decoding the stream doesn't block other threads and the
  // two mutexes are never held together.
  FindProgram(program, out.data, out.file);
  std::lock_guard lock(gFreeTypeMutex);
  // Composite fonts open the face too, just to learn whether FreeType can read the program. Their
  // glyphs aren't listed in gids.
  const Face face(out.data, out.file);
  if (!face.face) return out;
  out.valid = true;
  if (!out.composite) {
    FT_UInt gids[256];
    CodeGlyphs(program, face.face, gids);
    for (int c = 0; c < 256; ++c) out.gids[c] = gids[c];
  }
  return out;
}

}  // namespace pdfl
