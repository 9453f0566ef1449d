// Channel discovery: the linked file's class, DCS plate comments, native CT ink tables, the ink
// manager's inks of the art, the file and format names, the one-bit flag and the alpha plane.
#include "rasterart/trelvo_discovery.h"

#include <strings.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>

#include "ZRInkSuite.h"
#include "aiodl/aiodl_linkedfile.h"
#include "ftd/ftd_core.h"
#include "iobase/iob_image_ticket.h"
#include "odl/zrm_colorbook.h"
#include "rasterart/trelvo_info.h"
#include "reuse/fdb.h"
#include "reuse/pfs.h"
#include "reuse/qx_file_utf8.h"
#include "zrw_aiart.h"
#include "zrw_suites.h"

namespace {

// Limits of what is read from a linked file.
constexpr size_t kPlateHead = 2048;             // bytes of a DCS master searched for plates
constexpr size_t kCTHeader = 512;               // bytes of a CT header
// A larger directory is ignored, which loses the name text but not the names held in the ink
// table.
constexpr uint32_t kCTMaxDirectory = 1u << 20;  // bytes of a CT text directory
constexpr uint32_t kCTMaxText = 1u << 20;       // bytes of a CT name text
// Checked before the table is allocated, so it never exceeds 64 * 36 = 2304 bytes.
constexpr uint32_t kCTMaxChannels = 64;         // channels of a CT ink table
constexpr size_t kCTLine = 1023;                // characters of a CT name-text line
constexpr size_t kSuffixName = 99;              // characters of a suffix-list name

struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// Built byte by byte, so the result depends neither on the host's byte order nor on alignment: 7F
// 00 gives 127.
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened before its shift, since shifting a promoted int by 24 could reach the sign
// bit.
uint32_t Le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// n bytes at position into out: false unless all of them are there.
using Fetch = std::function<bool(uint64_t position, size_t n, uint8_t* out)>;

// The returned function keeps the bare pointer, so the file must stay open for as long as it is
// used. A request for 0 bytes only moves the file position, which ReadPlateFileNamesOfFile relies
// on.
Fetch FileFetch(std::FILE* file) {
  return [file](uint64_t position, size_t n, uint8_t* out) {
    // Positions that do not fit a signed 64-bit offset are refused before the cast.
    if (position > uint64_t(INT64_MAX) || fseeko(file, static_cast<off_t>(position), SEEK_SET) != 0) return false;
    return std::fread(out, 1, n, file) == n;
  };
}

std::string ProcessPlateName(const std::string& plate) {
  // The match is exact and case-sensitive: "Cyan" becomes "Process Cyan", while "cyan" or a spot
  // name passes through unchanged.
  for (const char* p : {"Cyan", "Magenta", "Yellow", "Black"})
    if (plate == p) return std::string("Process ") + p;
  return plate;
}

bool EndsWithCT(const char* path) {
  // A null path counts as length 0 and so fails the test; the extension may be in either case.
  const size_t n = path ? std::strlen(path) : 0;
  return n >= 3 && strcasecmp(path + n - 3, ".ct") == 0;
}

// The link path of placed art resolved to a local file ("" when it cannot be).
std::string ResolvedLinkPath(AIArtHandle art) {
  ZRW_AIPlaced placed(art);
  char link[kLinkedPathMax] = {};
  if (placed.GetFileSpecification(link, sizeof link) != kNoErr || !link[0]) return "";
  char resolved[FDB_SPEC_MAX] = {};
  if (!PFS_find_file(resolved, link, nullptr)) return "";
  return resolved;
}

// The names listed under IX_VELMORA_COUNT and IX_VELMORA_%i of an art's dictionary.
std::vector<std::string> SuffixList(AIArtHandle art) {
  std::vector<std::string> names;
  AIDictionaryRef dict = nullptr;
  if (!art || !sAIArtSuite || !sAIDictionarySuite || sAIArtSuite->GetDictionary(art, &dict) != kNoErr || !dict)
    return names;
  ASInt32 count = 0;
  if (sAIDictionarySuite->GetIntegerEntry(dict, sAIDictionarySuite->Key("IX_VELMORA_COUNT"), &count) == kNoErr) {
    // Keys are numbered from 0, so a count of 3 reads IX_VELMORA_0 to IX_VELMORA_2. The fixed
    // ceiling bounds the loop when the stored count is huge; a missing entry is skipped without
    // ending the list.
    for (ASInt32 i = 0; i < count && i < 4096; ++i) {
      char key[32];
      std::snprintf(key, sizeof key, "IX_VELMORA_%i", i);
      const char* text = nullptr;
      if (sAIDictionarySuite->GetStringEntry(dict, sAIDictionarySuite->Key(key), &text) == kNoErr && text)
        names.emplace_back(text, strnlen(text, kSuffixName));
    }
  }
  // The names are already copied into strings, so they outlive the dictionary reference.
  sAIDictionarySuite->Release(dict);
  return names;
}

// The CT names of a reader: header, then by image type.
void ReadCT(const Fetch& fetch, CTChannelNameReader& reader,
            const std::function<std::string(int32_t, const std::string&)>& bookName) {
  uint8_t header[kCTHeader];
  // Input shorter than the full 512-byte header yields no names at all.
  if (!fetch(0, sizeof header, header)) return;
  const uint16_t type = Le16(header + 4);
  const uint32_t channels = Le32(header + 40);
  const uint32_t inkTable = Le32(header + 76);
  const uint32_t directorySize = Le32(header + 120);
  const uint32_t directory = Le32(header + 124);
  auto& names = reader.names;
  // The image type decides how much is read. Type 0 and types 4 and 20 have fixed names and need
  // no tables; only types 1 and 17 go on to the name text and the ink table. Any other type leaves
  // the list empty.
  if (type == 0) {
    names = {"Process Black"};
    return;
  }
  if (type == 4 || type == 20) {
    names = {"Process Cyan", "Process Magenta", "Process Yellow", "Process Black"};
    return;
  }
  if (type != 1 && type != 17) return;
  // The name text: the last directory entry of type 127.
  std::vector<std::string> lines;
  if (directorySize >= 16 && directorySize <= kCTMaxDirectory) {
    // Rounded down to whole 16-byte entries: a size of 40 reads 32 bytes, two entries.
    std::vector<uint8_t> dir(directorySize / 16 * 16);
    if (fetch(directory, dir.size(), dir.data())) {
      uint64_t textPosition = 0;
      uint32_t textLength = 0;
      bool found = false;
      for (size_t e = 0; e + 16 <= dir.size(); e += 16) {
        if (Le16(&dir[e]) != 127) continue;
        textLength = Le32(&dir[e + 8]);
        // The entry's offset counts from the start of the directory. The sum is made in 64 bits so
        // that two large 32-bit values cannot wrap to a wrong position.
        textPosition = uint64_t(directory) + Le32(&dir[e + 12]);
        found = true;
      }
      // Stays empty when no entry was found or the text is too long; the ink table then supplies
      // the names alone.
      std::vector<uint8_t> text(found && textLength <= kCTMaxText ? textLength : 0);
      if (!text.empty() && fetch(textPosition, text.size(), text.data())) {
        // Line 1 a number, line 2 the count of names, then one name per line.
        std::vector<std::string> all;
        std::string line;
        // Runs one step past the end, where a made-up line feed flushes a last line that has no
        // terminator of its own.
        for (size_t i = 0; i <= text.size(); ++i) {
          const char c = i < text.size() ? static_cast<char>(text[i]) : '\n';
          if (c == '\n' || c == '\r' || c == '\0') {
            // CR LF is one line end. Without this step each such pair would add an empty line and
            // shift every name after it. "1\r\n2\r\nRed\r\nBlue" splits into "1", "2", "Red",
            // "Blue", of which the last two become names.
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
            all.push_back(line);
            line.clear();
            if (c == '\0') break;
          } else if (line.size() < kCTLine) {
            line += c;
          }
        }
        if (all.size() >= 2) {
          const long count = std::strtol(all[1].c_str(), nullptr, 10);
          // Takes no more names than the count states or the text holds. A count that is negative
          // or not a number gives none, and the signed test must precede the cast to size_t.
          for (size_t i = 2; i < all.size() && count > 0 && i - 2 < static_cast<size_t>(count); ++i)
            lines.push_back(all[i]);
        }
      }
    }
  }
  // The ink table: a skipped value, the count (must equal the channels), 36 bytes a channel.
  uint8_t head[4];
  // The table is trusted only when its own count agrees with the header's channel count; otherwise
  // no names are returned. The size test comes first, before anything is read or allocated.
  if (channels > kCTMaxChannels || !fetch(inkTable, sizeof head, head) || Le16(head + 2) != channels) return;
  std::vector<uint8_t> table(size_t(channels) * 36);
  if (!fetch(uint64_t(inkTable) + 4, table.size(), table.data())) return;
  for (uint32_t i = 0; i < channels; ++i) {
    // Within an entry, byte 6 is the kind, bytes 16 to 19 a number and bytes 20 to 35 the name.
    // The name may fill all 16 bytes without a terminator, hence the bounded length below.
    const uint8_t* entry = &table[size_t(i) * 36];
    const uint8_t kind = entry[6];
    const int32_t number = static_cast<int32_t>(Le32(entry + 16));
    const std::string entryName(reinterpret_cast<const char*>(entry + 20),
                                strnlen(reinterpret_cast<const char*>(entry + 20), 16));
    // Lines are matched by channel index, so a process channel uses up its line too even though
    // its text is not used.
    const bool hasLine = i < lines.size() && !lines[i].empty();
    if (kind == 1) {
      // The text's line is preferred as it stands; only without one is a name composed from the
      // number and the entry's short name.
      names.push_back(hasLine ? lines[i] : bookName(number, entryName));
    } else if (kind == 2 && number >= 1 && number <= 4) {
      // The stored numbers run yellow, magenta, cyan, black, so 3 selects "Process Cyan".
      static const char* const kProcess[4] = {"Process Yellow", "Process Magenta", "Process Cyan", "Process Black"};
      names.emplace_back(kProcess[number - 1]);
    } else if (kind == 3 && number == 0) {
      names.push_back(hasLine ? lines[i] : entryName);
    } else {
      return;  // the names found so far stay
    }
  }
}

}  // namespace

// Reads one plate comment at *position, takes the name between the parentheses and moves *position
// past the line end. For "%%PlateFile: (Cyan) x" and a line end the name is "Cyan". On false,
// neither *position nor *name has changed.
bool ParsePlateFileComment(const char* text, size_t length, size_t* position, std::string* name, char lineEnd) {
  static const char kKey[] = "%%PlateFile:";
  const size_t keyLength = sizeof kKey - 1;
  size_t p = *position;
  // p > length is tested first because length - p is unsigned and would wrap.
  if (p > length || length - p < keyLength || std::memcmp(text + p, kKey, keyLength) != 0) return false;
  p += keyLength;
  const char* open = static_cast<const char*>(std::memchr(text + p, '(', length - p));
  if (!open) return false;
  const size_t start = static_cast<size_t>(open - text) + 1;
  const char* close = static_cast<const char*>(std::memchr(text + start, ')', length - start));
  if (!close) return false;
  const size_t end = static_cast<size_t>(close - text);
  // An empty "()" is refused, which ends the caller's list.
  if (end == start) return false;
  const char* eol = static_cast<const char*>(std::memchr(text + end, lineEnd, length - end));
  // A comment whose line end is missing, as when the buffer stops in the middle of it, is not
  // accepted.
  if (!eol) return false;
  name->assign(text + start, end - start);
  *position = static_cast<size_t>(eol - text) + 1;
  return true;
}

// Collects the run of plate comments that begins at the first one found. True says that this first
// comment stood at the start of a line; the list can still be empty when that comment does not
// parse.
bool ReadPlateFileNames(const uint8_t* head, size_t length, std::vector<std::string>* names) {
  names->clear();
  const char* text = reinterpret_cast<const char*>(head);
  size_t start = 0;
  // Data that does not begin with '%' may have leading bytes, so the "%!PS" mark is looked for
  // near the front. Without one the search starts at 0.
  if (length == 0 || text[0] != '%') {
    for (size_t i = 0; i + 4 <= length && i < 64; ++i)
      if (std::memcmp(text + i, "%!PS", 4) == 0) {
        start = i;
        break;
      }
  }
  static const char kKey[] = "%%PlateFile:";
  size_t found = length;
  for (size_t i = start; i + sizeof kKey - 1 <= length; ++i)
    if (std::memcmp(text + i, kKey, sizeof kKey - 1) == 0) {
      found = i;
      break;
    }
  // The first comment counts only at the start of a line, whose end is the one used after it.
  if (found == length || found == start || (text[found - 1] != '\n' && text[found - 1] != '\r')) return false;
  // The byte before the key tells which line end the text uses. With CR LF it is the line feed, so
  // the parser lands on the next line's first character either way. The test above ensures that
  // found - 1 is a valid index.
  const char lineEnd = text[found - 1];
  size_t position = found;
  std::string plate;
  while (ParsePlateFileComment(text, length, &position, &plate, lineEnd)) names->push_back(ProcessPlateName(plate));
  return true;
}

bool ReadPlateFileNamesOfFile(const char* path, std::vector<std::string>* names) {
  names->clear();
  File file(path ? QX_OpenFileUtf8(path, "rb") : nullptr);
  if (!file) return false;
  uint8_t head[kPlateHead];
  size_t n = std::fread(head, 1, sizeof head, file.get());
  // These four bytes mark an EPS with a binary header, where the PostScript text starts at the
  // offset held in bytes 4 to 7. The first read then holds header data rather than comments.
  if (n >= 8 && head[0] == 0xC5 && head[1] == 0xD0 && head[2] == 0xD3 && head[3] == 0xC6) {
    // A binary EPS: its PostScript section.
    const uint32_t position = Le32(head + 4);
    // The zero-byte fetch only seeks. The plain read after it accepts a section shorter than the
    // buffer, which a fetch of the full size would reject.
    n = FileFetch(file.get())(position, 0, head) ? std::fread(head, 1, sizeof head, file.get()) : 0;
  }
  return ReadPlateFileNames(head, n, names);
}

// Composes a full colour name and settles its suffix from the art's list. With name "VELMORA Red",
// a listed "VELMORA Red EC" gives "VELMORA Red EC"; with no usable entry the result is "VELMORA
// Red C".
std::string CTChannelNameReader::BookName(int32_t number, const std::string& entryName) const {
  std::string name;
  if (number == 0) {
    name = "VELMORA " + entryName;
  } else {
    char colour[256] = {0};
    NumberedColorName(number, colour);
    name = std::string("VELMORA ") + colour;
  }
  // The book suffix of the first listed name that is this one, a blank and a suffix.
  for (const std::string& s : suffixes_) {
    // Demands a blank right after the name, so "VELMORA 10" does not match "VELMORA 100 U". The
    // size test comes first and keeps that index in range, with at least one suffix character
    // left.
    if (s.size() <= name.size() + 1 || s.compare(0, name.size(), name) != 0 || s[name.size()] != ' ') continue;
    const std::string suffix = s.substr(name.size() + 1);
    // An entry with an unlisted suffix does not end the search; a later entry may still match.
    for (const char* known : {"E", "M", "U", "C", "EC", "PC", "CVC"})
      if (suffix == known) return name + " " + suffix;
  }
  return name + " C";
}

// Reads a CT image from memory. It leaves suffixes_ alone, so composed names use whatever list the
// reader already holds.
void CTChannelNameReader::ReadBytes(const uint8_t* data, size_t size) {
  names.clear();
  const Fetch fetch = [data, size](uint64_t position, size_t n, uint8_t* out) {
    // Written as a subtraction after the first test so that position + n cannot overflow.
    if (position > size || n > size - position) return false;
    // A table of zero channels may pass a null out pointer, which memcpy must not be given even
    // for 0 bytes.
    if (n) std::memcpy(out, data + position, n);
    return true;
  };
  ReadCT(fetch, *this, [this](int32_t number, const std::string& entry) { return BookName(number, entry); });
}

ASErr CTChannelNameReader::ReadFile(const char* path, std::vector<std::string> suffixes) {
  names.clear();
  if (!EndsWithCT(path)) return QXFourCC("FMT?");
  path_.assign(path, strnlen(path, 1023));
  // Set before ReadCT, because BookName consults the list while the table is being read.
  suffixes_ = std::move(suffixes);
  File file(QX_OpenFileUtf8(path_.c_str(), "rb"));
  // A file that cannot be opened is no error here, so callers must also check whether names is
  // empty.
  if (!file) return kNoErr;
  ReadCT(FileFetch(file.get()), *this,
         [this](int32_t number, const std::string& entry) { return BookName(number, entry); });
  return kNoErr;
}

ASErr CTChannelNameReader::Read(AIArtHandle art, const char* path) {
  // Tested here as well as in ReadFile, so that the art's dictionary is read only for a CT path.
  if (!EndsWithCT(path)) {
    names.clear();
    return QXFourCC("FMT?");
  }
  return ReadFile(path, SuffixList(art));
}

// Answers by art type. A group has alpha as soon as one child has it, at any depth; placed and
// raster art go by their colour space, foreign art by the images it contains. Unreadable or other
// art counts as having none.
bool ArtHasAlphaChannel(AIArtHandle art) {
  ASInt16 type = kUnknownArt;
  if (!art || !sAIArtSuite || sAIArtSuite->GetArtType(art, &type) != kNoErr) return false;
  if (type == kGroupArt) {
    AIArtHandle child = nullptr;
    if (sAIArtSuite->GetArtFirstChild(art, &child) != kNoErr) return false;
    // The guard bounds the walk along the siblings.
    for (int guard = 0; child && guard < 100000; ++guard) {
      if (ArtHasAlphaChannel(child)) return true;
      if (sAIArtSuite->GetArtSibling(child, &child) != kNoErr) break;
    }
    return false;
  }
  if (type == kPlacedArt) {
    AIRasterRecord info{};
    AIBoolean isRaster = false;
    return sAIPlacedSuite && sAIPlacedSuite->GetPlacedRasterInfo(art, &info, &isRaster) == kNoErr && isRaster &&
           (info.colorSpace & kColorSpaceHasAlpha);
  }
  if (type == kRasterArt) {
    AIRasterRecord info{};
    return sAIRasterSuite && sAIRasterSuite->GetRasterInfo(art, &info) == kNoErr &&
           (info.colorSpace & kColorSpaceHasAlpha);
  }
  if (type == kForeignArt && sAIFOConversionSuite) {
    bool alpha = false;
    // The callback captures nothing so that it can serve as a plain function pointer; the answer
    // travels through user. It is only ever set to true, so one matching image is enough.
    sAIFOConversionSuite->EnumerateContents(
        art,
        [](const AIFOContentsItem* item, void* user) -> AIErr {
          if (item && item->kind == kAIFOContentsImage && (item->image.flags & 0x10)) *static_cast<bool*>(user) = true;
          return kNoErr;
        },
        &alpha);
    return alpha;
  }
  return false;
}

// ---------------------------------------------------------------- the record's discovery

void TrelvoInfoImp::ReadPlacedFileName() {
  // The wrapper's name of the linked file, else the resolved file's "name.type".
  ZRW_AIPlaced placed(GetArt());
  char name[256] = {0};
  ai::FilePath spec;
  if (placed.GetFileSpecification(spec) == kNoErr)
    std::snprintf(name, sizeof name, "%s", spec.GetFileName().as_UTF8().c_str());
  const std::string resolved = ResolvedLinkPath(GetArt());
  const char* slash = resolved.empty() ? nullptr : std::strrchr(resolved.c_str(), '/');
  // The last part of the resolved path wins, "/a/b.tif" giving "b.tif"; the wrapper's name serves
  // when no local file was found.
  SetFileName(resolved.empty() ? name : slash ? slash + 1 : resolved.c_str());
}

void TrelvoInfoImp::ReadPlacedFormatName() {
  // The format the file-type detection gives the resolved file; empty after any exception.
  const std::string resolved = ResolvedLinkPath(GetArt());
  if (resolved.empty()) return;
  // Discovery runs inside the constructor, so an exception let through here would keep the whole
  // record from being built.
  try {
    FTD_TCore detection;
    IOB_TImageProxy proxy;
    detection.FillImageProxyFromURL(proxy, QX_TURL::FromLocalName(QX_TString(resolved.c_str())), 4, 7);
    if (proxy.GetTicket(0)) SetFormatName(proxy.GetTicket(0)->FileFormat.ToUTF8());
  } catch (...) {
    SetFormatName("");
  }
}

// Fills the channel list from the first source that applies: a single black, the CT names, the
// plate comments, gray, and finally the inks of the art. File name, format, one-bit flag and alpha
// follow whichever source won. Without an ink suite nothing is discovered.
void TrelvoInfoImp::DiscoverChannels() {
  const ZR_InkSuite* inks = TrelvoInkSuite();
  if (!inks) return;
  ASInt16 type = kUnknownArt;
  sAIArtSuite->GetArtType(GetArt(), &type);
  AIArtHandle art = GetArt();
  int32_t outputs = 0, colour = 0;
  bool fileAlpha = false;
  // Only placed art has a linked file to classify; for other art the outputs and colour keep their
  // zero defaults.
  const int32_t kind = type == kPlacedArt ? ClassifyPlacedFile(art, &outputs, &colour, &fileAlpha) : kLinkedUnknown;
  bool done = false;
  if (kind == kLinkedTiff1 || kind == kLinkedPsd1 || (outputs == 1 && colour != kLinkedColorDuotone)) {
    AddChannel("Process Black");
    done = true;
  }
  if (!done && kind == kLinkedNativeCT) {
    CTChannelNameReader reader;
    const std::string path = ResolvedLinkPath(art);
    // A CT file that gives no names does not set done, so the inks of the art are tried further
    // down.
    if (reader.Read(art, path.c_str()) == kNoErr && !reader.names.empty()) {
      for (const std::string& n : reader.names) AddChannel(n.c_str());
      done = true;
    }
  }
  if (!done && kind == kLinkedPlateFile) {
    std::vector<std::string> plates;
    if (ReadPlateFileNamesOfFile(ResolvedLinkPath(art).c_str(), &plates)) {
      for (const std::string& n : plates) AddChannel(n.c_str());
      done = true;
    }
  }
  // Comes after the CT and plate sources so that names read from those files take precedence over
  // a plain black.
  if (!done && colour == kLinkedColorGray) {
    AddChannel("Process Black");
    done = true;
  }
  if (!done) {
    // The art's inks: process ones at once, spots after them in reverse order of discovery.
    ASInt32 useDefault = 0, c = 0, m = 1, y = 2, k = 3;
    const bool saved =
        inks->GetDefaultCMYKPositions && inks->GetDefaultCMYKPositions(&useDefault, &c, &m, &y, &k) == kNoErr;
    // The default positions belong to the suite, not to this iterator, so they are replaced for
    // the walk and put back afterwards if they could be read.
    if (inks->SetDefaultCMYKPositions) inks->SetDefaultCMYKPositions(0, 0, 1, 2, 3);
    ZR_InkIteratorRef iterator = nullptr;
    std::vector<std::string> spots;
    if (inks->NewArtInkIterator && inks->NewArtInkIterator(art, &iterator) == kNoErr && iterator) {
      if (inks->SetInkIteratorOption) inks->SetInkIteratorOption(iterator, 0);
      ZR_InkRef ink = nullptr;
      ASUInt8 registration = 0;
      for (int guard = 0; guard < 4096 && inks->NextIteratedInk(iterator, &ink, &registration); ++guard) {
        char name[kZRInkNameBytes] = {0}, kindName[kZRInkNameBytes] = {0};
        if (!ink || inks->GetInkName(ink, name) != kNoErr) continue;
        inks->GetInkTypeName(ink, kindName);
        // Spots are held back while other inks become channels at once. Finding spot A, Process
        // Cyan and spot B gives Process Cyan, B, A.
        if (kindName[0] == 'S')
          spots.emplace_back(name);
        else
          AddChannel(name);
      }
      // Disposed only when it was created, whether the walk ended by itself or at the guard.
      inks->DisposeInkIterator(iterator);
    }
    for (auto it = spots.rbegin(); it != spots.rend(); ++it) AddChannel(it->c_str());
    if (saved && inks->SetDefaultCMYKPositions) inks->SetDefaultCMYKPositions(useDefault, c, m, y, k);
  }
  if (type == kPlacedArt) {
    ReadPlacedFileName();
    ReadPlacedFormatName();
  }
  AIRasterRecord info{};
  bool valid = false, alpha = false;
  if (type == kPlacedArt) {
    AIBoolean isRaster = false;
    valid = sAIPlacedSuite && sAIPlacedSuite->GetPlacedRasterInfo(art, &info, &isRaster) == kNoErr && isRaster;
  } else {
    valid = sAIRasterSuite && sAIRasterSuite->GetRasterInfo(art, &info) == kNoErr;
  }
  if (valid) {
    if (info.bitsPerPixel == 1) SetOneBit(true);
    alpha = (info.colorSpace & kColorSpaceHasAlpha) != 0;
  } else if (type == kPlacedArt) {
    alpha = ArtHasAlphaChannel(art);
  } else {
    return;
  }
  // Added last, so the alpha plane follows all colour channels. For a linked file of kind
  // kLinkedTiff the classification must report alpha as well, not just the raster's colour space.
  if (alpha && (fileAlpha || kind != kLinkedTiff)) AddChannel(ZRAlphaMaskChannel);
}
