// Screen records (.scrn files of fixed fields, numbers high byte first) and screen filters
// (XML read with Xerces-C's DOM parser).
#include "odlppdf_screenfilter.h"

#include <reuse/pfs.h>
#include <reuse/reuse_misc.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iostream>
#include <xercesc/dom/DOM.hpp>
#include <xercesc/parsers/XercesDOMParser.hpp>
#include <xercesc/sax/HandlerBase.hpp>
#include <xercesc/util/PlatformUtils.hpp>
#include <xercesc/util/XMLString.hpp>

#include "odl/odlp_pdfclass.h"

namespace {

constexpr const char* kModule = "odlppdf_screenfilter";
// The fields of kHeader to kText3 lie end to end, and the last ends at 624 + 512 = 1136. A change
// to one field's size moves all later offsets and this total, and makes existing files unreadable.
constexpr size_t kHeaderBytes = 1136;  // the text fields
// The limit is 67,108,864 samples, or 128 MiB at two bytes each. It bounds the memory that a size
// read from a file can ask for.
constexpr uint64_t kMaxSamples = uint64_t(1) << 26;

// A byte range within the fixed text part of a record.
struct Field {
  size_t offset, size;
};
constexpr Field kHeader{0, 8}, kId{8, 36}, kKind{44, 4}, kName{48, 128}, kDot{176, 64}, kDate{240, 128},
    kText1{368, 128}, kText2{496, 128}, kText3{624, 512};

// The buffer must already be zeroed and reach past the field: only the text is copied, and the
// zeros left behind it are its terminator and padding.
void Put(std::vector<uint8_t>& out, Field f, const std::string& text) {
  // The field keeps a terminating NUL: longer texts are cut to fit.
  const size_t n = std::min(text.size(), f.size - 1);
  std::memcpy(out.data() + f.offset, text.data(), n);
}
// Reads no further than the field, so a field filled to its last byte without a NUL still gives a
// string of just its own width.
std::string Get(const uint8_t* in, Field f) {
  const char* p = reinterpret_cast<const char*>(in + f.offset);
  return std::string(p, strnlen(p, f.size));
}
// Shifts by 24, 16, 8 and 0 bits, so 0x00000102 is stored as 00 00 01 02 on every machine,
// whatever its own byte order.
void PutU32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
uint32_t GetU32(const uint8_t* in) {
  return uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | in[3];
}
// Tells which kinds carry the 16-byte size block after the text fields. Writing and reading both
// ask here, so the two stay in step; a kind added here changes the file layout for both.
bool HasSize(int32_t kind) { return kind == 1 || kind == 2 || kind == 4; }

// Local time as text, day before month. The result is only stored and shown, never parsed back in
// this file.
std::string Now() {
  const std::time_t t = std::time(nullptr);
  std::tm local{};
  localtime_r(&t, &local);
  char text[128];
  std::strftime(text, sizeof text, "%d/%m/%y,  %H:%M:%S", &local);
  return text;
}

// Looks the file up through the PFS search under the QX_CUSTOM_DAT_SCRNS prefix and returns an
// empty string when it isn't found.
std::string Located(const std::string& file) {
  char out[4096] = {};
  const std::string name = "QX_CUSTOM_DAT_SCRNS:" + file;
  if (!PFS_find_file(out, name.c_str(), nullptr)) return "";
  return out;
}

// Converts to the local code page and strips blanks, tabs and line ends from both ends, so
// indentation in the XML doesn't become part of a screen name. Null or all-blank text gives an
// empty string.
std::string Text(const XMLCh* text) {
  if (!text) return "";
  char* s = xercesc::XMLString::transcode(text);
  std::string out = s ? s : "";
  xercesc::XMLString::release(&s);
  const size_t a = out.find_first_not_of(" \t\r\n");
  if (a == std::string::npos) return "";
  const size_t b = out.find_last_not_of(" \t\r\n");
  return out.substr(a, b - a + 1);
}

// Xerces returns an empty string for an absent attribute as well as for an empty one; present
// tells the two apart.
std::string Attribute(xercesc::DOMElement* e, const char* name, bool* present) {
  XMLCh* key = xercesc::XMLString::transcode(name);
  const XMLCh* v = e->getAttribute(key);
  *present = e->hasAttribute(key);
  xercesc::XMLString::release(&key);
  return Text(v);
}

bool Name(xercesc::DOMNode* n, const char* name) {
  // Children also include the white space and comments between elements. Testing the type first
  // skips them, and lets callers cast a matching node to DOMElement.
  if (n->getNodeType() != xercesc::DOMNode::ELEMENT_NODE) return false;
  return Text(n->getNodeName()) == name;
}

}  // namespace

std::unique_ptr<ScreenRecord> ScreenRecord_New() {
  auto r = std::make_unique<ScreenRecord>();
  r->created = Now();
  return r;
}

// The samples must hold width × height values; they are copied, so the caller keeps its array.
std::unique_ptr<ScreenRecord> ScreenRecord_NewSampled(uint32_t width, uint32_t height, const uint16_t* samples) {
  auto r = ScreenRecord_New();
  r->kind = 2;
  r->width = width;
  r->height = height;
  // Widened before multiplying, because two 32-bit sizes can pass 32 bits: 65536 × 65536 would
  // otherwise give 0.
  const uint64_t n = uint64_t(width) * height;
  if (n && samples) r->samples.assign(samples, samples + n);
  return r;
}

// The identifier is the MD5 of the samples as 32 upper-case hex digits, which fits the 36-byte
// field with its NUL. Names and dates don't enter it, so equal samples always give the same
// identifier.
void ScreenRecord_ComputeId(ScreenRecord* record) {
  MD5_CTX ctx;
  md5_init(&ctx);
  for (uint16_t s : record->samples) {
    // Low byte first, the opposite of the file's order: 0x1234 is hashed as 34 12. Swapping the
    // order would change every identifier, and records and filter items that use the old ones
    // would no longer match.
    const unsigned char b[2] = {static_cast<unsigned char>(s & 0xFF), static_cast<unsigned char>(s >> 8)};
    md5_update(&ctx, b, 2);
  }
  unsigned char digest[16];
  md5_final(digest, &ctx);
  char hex[33];
  // Each step writes two digits and a NUL, and the next step overwrites that NUL. The last one
  // lands on index 32, the end of the 33-byte buffer.
  for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02X", digest[i]);
  record->identifier = hex;
}

// Builds the whole record in memory first, so the file is written in one go. Returns 1 when the
// record is in place under path and 0 when it is not.
int32_t ScreenRecord_Write(const std::string& path, const ScreenRecord& r) {
  std::vector<uint8_t> out(kHeaderBytes, 0);
  Put(out, kHeader, r.header);
  Put(out, kId, r.identifier);
  char kind[8];
  std::snprintf(kind, sizeof kind, "%d", static_cast<int>(r.kind));
  // The kind is stored as decimal text, not as a binary number. It is copied without its NUL, so
  // all four bytes can hold digits; Get copes with a field that has no terminator.
  std::memcpy(out.data() + kKind.offset, kind, std::min<size_t>(std::strlen(kind), kKind.size));
  Put(out, kName, r.name);
  Put(out, kDot, r.dotShape);
  Put(out, kDate, r.created);
  Put(out, kText1, r.text1);
  Put(out, kText2, r.text2);
  Put(out, kText3, r.text3);
  if (HasSize(r.kind)) {
    // The size block is width, height and the two extra values, 4 bytes each.
    out.resize(kHeaderBytes + 16, 0);
    PutU32(out, kHeaderBytes, r.width);
    PutU32(out, kHeaderBytes + 4, r.height);
    PutU32(out, kHeaderBytes + 8, r.extra1);
    PutU32(out, kHeaderBytes + 12, r.extra2);
    const uint64_t n = uint64_t(r.width) * r.height;
    // Samples are written only when their count agrees with the size. A 2 × 2 record with 4
    // samples takes 1136 + 16 + 8 = 1160 bytes.
    if (n > 0 && n == r.samples.size()) {
      for (uint16_t s : r.samples) {
        out.push_back(static_cast<uint8_t>(s >> 8));
        out.push_back(static_cast<uint8_t>(s & 0xFF));
      }
    }
  }
  // Written beside the target and renamed over it, so that no half-written record is left.
  const std::string temporary = path + ".part";
  std::FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return 0;
  const bool written = std::fwrite(out.data(), 1, out.size(), f) == out.size();
  // The file is closed whether or not the write succeeded, and the result counts, since buffered
  // bytes may fail to reach the disk only at this point.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed || std::rename(temporary.c_str(), path.c_str()) != 0) {
    std::remove(temporary.c_str());
    return 0;
  }
  return 1;
}

// Reads from the current position and leaves closing the file to the caller. Returns null when the
// text fields, the size block or the samples are cut short.
std::unique_ptr<ScreenRecord> ScreenRecord_Read(std::FILE* file) {
  uint8_t head[kHeaderBytes];
  if (std::fread(head, 1, sizeof head, file) != sizeof head) return nullptr;
  auto r = std::make_unique<ScreenRecord>();
  r->header = Get(head, kHeader);
  r->identifier = Get(head, kId);
  // Text that is not a number reads as kind 0, which has no size block, so the record then ends
  // after its text fields.
  r->kind = std::atoi(Get(head, kKind).c_str());
  r->name = Get(head, kName);
  r->dotShape = Get(head, kDot);
  r->created = Get(head, kDate);
  r->text1 = Get(head, kText1);
  r->text2 = Get(head, kText2);
  r->text3 = Get(head, kText3);
  if (!HasSize(r->kind)) return r;
  uint8_t size[16];
  if (std::fread(size, 1, sizeof size, file) != sizeof size) return nullptr;
  r->width = GetU32(size);
  r->height = GetU32(size + 4);
  r->extra1 = GetU32(size + 8);
  r->extra2 = GetU32(size + 12);
  const uint64_t n = uint64_t(r->width) * r->height;
  // A zero width or height is a valid record without samples, not an error.
  if (n == 0) return r;
  if (n > kMaxSamples) return nullptr;  // a size no screen has
  std::vector<uint8_t> bytes(static_cast<size_t>(n * 2));
  if (std::fread(bytes.data(), 1, bytes.size(), file) != bytes.size()) return nullptr;
  r->samples.resize(static_cast<size_t>(n));
  // Joins the high byte first, matching the writer: 12 34 becomes 0x1234.
  for (size_t i = 0; i < r->samples.size(); ++i)
    r->samples[i] = static_cast<uint16_t>(bytes[2 * i] << 8 | bytes[2 * i + 1]);
  return r;
}

// Puts the record in the custom screens folder unless a file of that name is already there.
// Returns 0 when the environment names no folder.
int32_t ScreenRecord_Register(ScreenRecord* record) {
  const char* folder = std::getenv("QX_CUSTOM_DAT_SCRNS");
  if (!folder || !*folder) return 0;
  std::string file;
  if (record->kind == 2) {
    // Sampled records are filed under the hash of their samples, which also replaces the
    // identifier the caller had set. That lets ScreenRecord_Find open them by identifier alone.
    ScreenRecord_ComputeId(record);
    file = record->identifier;
  } else if (record->kind == 3) {
    file = "Plentor_" + record->name;
  } else {
    file = record->name;
  }
  std::string path = folder;
  // The folder was checked to be non-empty above, which back() requires.
  if (path.back() != '/') path += '/';
  path += file + ".scrn";
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    std::fclose(f);
    // An existing file is left untouched. For kind 2 an equal file name stands for equal samples;
    // for other kinds the record first written under a name stays.
    return 1;  // written before
  }
  ScreenRecord_Write(path, *record);
  return 1;
}

std::unique_ptr<ScreenRecord> ScreenRecord_Load(const std::string& name) {
  // An empty name is refused here, which is how an empty default rule in ScreenFilter_Apply comes
  // to mean "no replacement".
  if (name.empty() || name.size() > 255) return nullptr;
  // A record is a file of the custom screens folder itself: a name from a filter file or a
  // document never reaches another folder.
  if (name.find_first_of("/\\") != std::string::npos || name == "." || name == "..") return nullptr;
  const std::string path = Located(name + ".scrn");
  if (path.empty()) return nullptr;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  auto r = ScreenRecord_Read(f);
  std::fclose(f);
  return r;
}

// The identifier doubles as the file name, so this finds records that were filed under their hash.
std::unique_ptr<ScreenRecord> ScreenRecord_Find(const std::string& identifier) { return ScreenRecord_Load(identifier); }

// Returns null when the file can't be parsed. Single bad items are reported and left out, and the
// rest of the filter is still used.
std::unique_ptr<ScreenFilter> ScreenFilter_Read(ODLP_TPDF* producer, const std::string& path) {
  using namespace xercesc;
  try {
    XMLPlatformUtils::Initialize("en_US");
  } catch (const XMLException& e) {
    std::cout << "Error during initialization! :\n" << Text(e.getMessage()) << "\n";
  }
  std::unique_ptr<ScreenFilter> filter;
  {
    // The parser owns the document and all its nodes. This block ends before Terminate is called,
    // because Xerces objects must be destroyed while the library is still up; the filter survives
    // since it holds only copied strings.
    XercesDOMParser parser;
    HandlerBase handler;  // throws on fatal errors
    parser.setErrorHandler(&handler);
    bool parsed = false;
    try {
      parser.parse(path.c_str());
      parsed = parser.getDocument() && parser.getDocument()->getDocumentElement();
      if (!parsed) std::cerr << "An error occurred during parsing file " << path << "\n   ";
    } catch (const XMLException& e) {
      std::cerr << "An error occurred during parsing file " << path << "\n   Message: " << Text(e.getMessage()) << "\n";
    } catch (const SAXParseException& e) {
      std::cerr << "An error occurred during parsing file " << path << "\n   Message: " << Text(e.getMessage()) << "\n";
    } catch (const DOMException& e) {
      std::cerr << "A DOM error occurred during parsing file " << path << "\n   Message: " << e.code << "\n";
    } catch (...) {
      std::cerr << "An error occurred during parsing file " << path << "\n   ";
    }
    if (!parsed) {
      producer->Report(kModule, __LINE__, 1, "SCREENFILTER", "Filter %s could not be read.\n", path.c_str());
    } else {
      filter = std::make_unique<ScreenFilter>();
      DOMElement* root = parser.getDocument()->getDocumentElement();
      bool present = false;
      filter->type = std::atoi(Attribute(root, "type", &present).c_str());
      for (DOMNode* n = root->getFirstChild(); n; n = n->getNextSibling()) {
        if (Name(n, "default")) {
          std::string rule = Text(n->getTextContent());
          if (rule.size() > 255) {
            producer->Report(kModule, __LINE__, 2, "SCREENFILTER",
                             "Filter %s: the default rule is longer than 255 characters and is not used.\n",
                             path.c_str());
            rule.clear();
          }
          // If there are several default elements, the last one counts, and an overlong one clears
          // what an earlier one set.
          filter->defaultRule = rule;
          continue;
        }
        if (!Name(n, "filterItem")) continue;
        // An item is its htFrom and then its htTo, each with a text and a "sampled" value.
        ScreenFilterItem item;
        // from and to enforce the order: an htTo counts only after an htFrom, and a repeated
        // htFrom before the htTo replaces the earlier one.
        bool from = false, to = false, ok = true;
        for (DOMNode* c = n->getFirstChild(); c; c = c->getNextSibling()) {
          const bool isFrom = Name(c, "htFrom"), isTo = Name(c, "htTo");
          if (!isFrom && !isTo) continue;
          auto* e = static_cast<DOMElement*>(c);
          // The "sampled" values are carried, never matched: one that is absent reads as 0.
          bool sampled = false;
          const int32_t value = std::atoi(Attribute(e, "sampled", &sampled).c_str());
          const std::string text = Text(e->getTextContent());
          // Checked for each htFrom and htTo met, including one that is then passed over, so one
          // empty or overlong text rejects the whole item.
          ok = ok && !text.empty() && text.size() <= 63;
          if (isFrom && !to) {
            item.from = text;
            item.fromSampled = value;
            from = true;
          } else if (isTo && from) {
            item.to = text;
            item.toSampled = value;
            to = true;
            // The item is complete with its first pair; further children are not read.
            break;
          }
        }
        if (!from || !to || !ok) {
          producer->Report(kModule, __LINE__, 2, "SCREENFILTER",
                           "Filter %s: an item without its htFrom, its htTo or their texts, or with a text longer "
                           "than 63 characters, is not used.\n",
                           path.c_str());
          continue;
        }
        filter->items.push_back(item);
      }
      // For an empty filter this is -1, which makes ScreenFilter_Next answer 2 at cursor 0.
      filter->last = static_cast<int32_t>(filter->items.size()) - 1;
    }
  }
  XMLPlatformUtils::Terminate();
  return filter;
}

// Moves the cursor to the next item not marked deleted and returns 0. Returns 1 when no such item
// follows and 2 when the cursor is already past the last item; both put it back to 0. With three
// items, the second deleted, a cursor at 0 goes to 2 (result 0), then back to 0 (result 1).
int32_t ScreenFilter_Next(ScreenFilter* filter) {
  const int32_t n = static_cast<int32_t>(filter->items.size());
  if (filter->cursor > filter->last) {
    filter->cursor = 0;
    return 2;
  }
  // The search starts after the cursor, so the item under it must be read before this call.
  for (int32_t i = filter->cursor + 1; i < n; ++i)
    if (!filter->items[static_cast<size_t>(i)].deleted) {
      filter->cursor = i;
      return 0;
    }
  filter->cursor = 0;
  return 1;
}

const std::string& ScreenFilter_From(const ScreenFilter* filter) {
  // Static, so that a cursor outside the list can still return a reference that stays valid. The
  // other reference points into the filter and lasts only as long as its items are unchanged.
  static const std::string kNone;
  return filter->cursor >= 0 && filter->cursor < static_cast<int32_t>(filter->items.size())
             ? filter->items[static_cast<size_t>(filter->cursor)].from
             : kNone;
}

const std::string& ScreenFilter_To(const ScreenFilter* filter) {
  static const std::string kNone;
  return filter->cursor >= 0 && filter->cursor < static_cast<int32_t>(filter->items.size())
             ? filter->items[static_cast<size_t>(filter->cursor)].to
             : kNone;
}

// Looks for an item whose from text equals the identifier, then falls back on the default rule.
// Returns the replacement record, owned by the caller, or null when there is none; "give error"
// also returns null and shows only in the level 4 report.
std::unique_ptr<ScreenRecord> ScreenFilter_Apply(ODLP_TPDF* producer, const char* filterName, const char* identifier) {
  if (!filterName || !*filterName || !identifier) return nullptr;
  const std::string file = std::string(filterName) + ".xml";
  if (file.size() > 255) return nullptr;
  const std::string path = Located(file);
  if (path.empty()) {
    producer->Report(kModule, __LINE__, 1, "SCREENFILTER", "ScreenFilter %s not found.", file.c_str());
    return nullptr;
  }
  std::unique_ptr<ScreenFilter> filter = ScreenFilter_Read(producer, path);
  if (!filter) return nullptr;
  // The current screen's record serves only to name it in messages. If it isn't found, the rules
  // still apply and the messages say "unknown screen".
  const std::unique_ptr<ScreenRecord> self = ScreenRecord_Find(identifier);
  const std::string screen = self ? self->name : "";
  for (const ScreenFilterItem& item : filter->items) {
    // The match is exact and case-sensitive, so a hash must be written in a filter in upper case,
    // as ScreenRecord_ComputeId produces it.
    if (item.deleted || item.from != identifier) continue;
    if (item.to == "GIVE_ERROR") {
      if (!screen.empty())
        producer->Report(kModule, __LINE__, 4, "SCREENFILTER",
                         "ScreenFilter %s : screen '%s' => give error (no output)).", filterName, screen.c_str());
      else
        producer->Report(kModule, __LINE__, 4, "SCREENFILTER",
                         "ScreenFilter %s : unknown screen => give error (no output)).", filterName);
      continue;
    }
    if (item.to == "NO_SWAP") {
      if (!screen.empty())
        producer->Report(kModule, __LINE__, 1, "SCREENFILTER", "ScreenFilter %s : screen '%s' not swapped.\n",
                         filterName, screen.c_str());
      else
        producer->Report(kModule, __LINE__, 1, "SCREENFILTER", "ScreenFilter %s : unknown screen not swapped.\n",
                         filterName);
      // An explicit NO_SWAP ends the search, so the default rule can't replace this screen.
      return nullptr;
    }
    std::unique_ptr<ScreenRecord> replacement = ScreenRecord_Load(item.to);
    if (!replacement) break;  // the default rule decides
    if (!screen.empty())
      producer->Report(kModule, __LINE__, 1, "SCREENFILTER", "ScreenFilter %s : swapping screen '%s' to screen '%s'.\n",
                       filterName, screen.c_str(), replacement->name.c_str());
    else
      producer->Report(kModule, __LINE__, 1, "SCREENFILTER",
                       "ScreenFilter %s : swapping unknown screen to screen '%s'.\n", filterName,
                       replacement->name.c_str());
    return replacement;
  }
  // The default rule takes the same two keywords as an item's target; anything else is read as a
  // screen name.
  const std::string& rule = filter->defaultRule;
  if (rule == "GIVE_ERROR") {
    producer->Report(kModule, __LINE__, 4, "SCREENFILTER", "Using default rule of filter %s: give error (no output).",
                     filterName);
    return nullptr;
  }
  if (rule == "NO_SWAP") {
    producer->Report(kModule, __LINE__, 1, "SCREENFILTER", "Default rule of filter %s: don't swap.\n", filterName);
    return nullptr;
  }
  // A screen name; an empty rule names no record, so nothing is swapped.
  std::unique_ptr<ScreenRecord> replacement = ScreenRecord_Load(rule);
  // A rule naming a screen that can't be loaded leaves the screen as it is, without a message from
  // here.
  if (!replacement) return nullptr;
  if (!screen.empty())
    producer->Report(kModule, __LINE__, 1, "SCREENFILTER",
                     "ScreenFilter %s : swapping screen '%s' to screen '%s' (default rule).\n", filterName,
                     screen.c_str(), replacement->name.c_str());
  else
    producer->Report(kModule, __LINE__, 1, "SCREENFILTER",
                     "ScreenFilter %s : swapping unknown screen to screen '%s' (default rule).\n", filterName,
                     replacement->name.c_str());
  return replacement;
}
