/*
 * Finds the MIME type of a file by table look-up. GetContentType joins the parts: it asks the
 * extension table and the table of first bytes, in the order the caller chooses, and looks further
 * only when the answer is the general "text/xml". The XML sniff then reads the start of the text
 * for a document type or namespace it knows. An empty string means no type was found, except in
 * the XML sniff, whose fallback is "text/xml". The tables are constant and nothing is kept between
 * calls.
 */
#include "ContentTypes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstring>

namespace Kelbar {
namespace {

// Extensions are written in lower case, because the look-up lowers its input and then compares
// exactly. Several rows may share a type, but just one of them is preferred, and that one is the
// answer when going from type back to extension.
struct ExtensionRow {
  const char* extension;
  const char* type;
  bool preferred;
};
constexpr ExtensionRow kExtensions[] = {{"jpeg", "image/jpeg", false},
                                        {"jpg", "image/jpeg", true},
                                        {"tiff", "image/tiff", false},
                                        {"tif", "image/tiff", true},
                                        {"bmp", "image/bitmap", true},
                                        {"art", "image/plentor", false},
                                        {"pv", "image/plentor", true},
                                        {"pict", "image/x-pict", true},
                                        {"psd", "image/photoshop", true},
                                        {"txt", "text/plain", true},
                                        {"rtf", "application/rtf", true},
                                        {"xml", "text/xml", true},
                                        {"gif", "image/gif", true},
                                        {"tga", "image/x-targa", true},
                                        {"png", "image/png", true},
                                        {"sgi", "image/x-sgi", true},
                                        {"pntg", "image/x-macpaint", true},
                                        {"sit", "application/x-stuffit", true},
                                        {"sitx", "application/x-stuffit", false},
                                        {"zip", "application/zip", true},
                                        {"ps", "application/postscript", true},
                                        {"pdf", "application/pdf", true},
                                        {"eps", "application/postscript", false},
                                        {"ct", "application/ct", true},
                                        {"doc", "application/msword", true},
                                        {"dot", "application/msword", false},
                                        {"xls", "application/vnd.ms-excel", true},
                                        {"ppt", "application/vnd.ms-powerpoint", true},
                                        {"qxd", "application/vnd.quark.quarkxpress", true},
                                        {"qxp", "application/vnd.quark.quarkxpress", false},
                                        {"qxt", "application/vnd.quark.quarkxpress", false},
                                        {"indd", "application/vnd.adobe.indesign", true},
                                        {"jdf", "application/vnd.cip4-jdf+xml", true},
                                        {"dae", "application/vnd.collada+xml", true},
                                        {"zae", "application/vnd.collada+zip", true},
                                        {"vvz", "application/vnd.vorn.vevaravizi", true},
                                        {"bxd", "application/vnd.brastel-cad", true},
                                        {"bag", "application/vnd.VornBrennick-bag+xml", true}};

// The count is stored because the TIFF marks contain zero bytes: strlen would stop after "MM" and
// accept any file that begins with those two letters.
struct MagicRow {
  const char* bytes;
  std::size_t count;
  const char* type;
};
constexpr MagicRow kMagic[] = {{"BM", 2, "image/bitmap"},
                               {"GIF8", 4, "image/gif"},
                               {"%!PS", 4, "application/postscript"},
                               {"%!ps", 4, "application/postscript"},
                               {"%PDF", 4, "application/pdf"},
                               {"\x4D\x4D\x00\x2A", 4, "image/tiff"},
                               {"\x49\x49\x2A\x00", 4, "image/tiff"},
                               {"\xFF\xD8\xFF\xE0", 4, "image/jpeg"},
                               {"PlnW", 4, "image/plentor"},
                               {"<?xml", 5, "text/xml"},
                               {"  ", 2, "application/postscript"},
                               {"ctde", 4, "image/plentor-ct"}};

// These names are compared whole and with case, unlike the namespaces below, which are matched as
// prefixes without regard to case.
constexpr std::pair<const char*, const char*> kDocTypes[] = {{"OstrelArchiveInfo", "application/viradavuzaziravu+xml"},
                                                             {"bnq.ostrel.info", "application/bnq.ostrel.info+xml"}};

// Default namespaces of XML documents. The outside publishers' are their published URIs; the
// system's own schemas live under two hosts of this system ("bnq" and "vorn", in the reserved
// ".example" domain so that they can never name someone else's host).
constexpr std::pair<const char*, const char*> kNamespaces[] = {
    {"http://www.CIP4.org/JDFSchema", "application/vnd.cip4-jdf+xml"},
    {"http://www.CIP4.org/JMFSchema", "application/vnd.cip4-jmf+xml"},
    {"http://www.bnq.example/xmlns/ODRunListSchema", "application/vnd.bnq-odrunlist+xml"},
    {"http://www.bnq.example/xmlns/ODDecoMarks", "application/vnd.bnq-oddecomarks+xml"},
    {"http://www.bnq.example/xmlns/SCImportCollection", "application/vnd.bnq-scicollection+xml"},
    {"http://www.vorn.example/xmlns/ODComparison", "application/vnd.vorn-odcomparison+xml"},
    {"http://www.vorn.example/DynamicTables_1_0", "application/vnd.vorn-dynamictables+xml"},
    {"http://www.vorn.example/IPCSchema_1_0", "application/vnd.ipc-dynamiccontent+xml"},
    {"http://www.collada.org/2005/11/COLLADASchema", "application/vnd.collada+xml"}};

bool StartsWithNoCase(const std::string& s, std::size_t at, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  // The first test must come first: with at past the end, the unsigned subtraction would wrap to a
  // huge number and the loop would read outside s.
  if (at > s.size() || s.size() - at < n) return false;
  for (std::size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(s[at + i])) != std::tolower(static_cast<unsigned char>(prefix[i])))
      return false;
  return true;
}

bool ReadHead(FileSpec& file, std::string& out, std::size_t limit) {
  out.clear();
  const int fd = ::open(file.GetPathUTF8().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  out.resize(limit);
  std::size_t got = 0;
  // A single read may return fewer bytes than asked for, so reading goes on until the limit, the
  // end of the file or an error. An error part way still answers true with the bytes read so far;
  // only a failed open answers false.
  while (got < limit) {
    const ssize_t n = ::read(fd, &out[got], limit - got);
    if (n <= 0) break;
    got += std::size_t(n);
  }
  ::close(fd);
  out.resize(got);
  return true;
}

constexpr std::size_t kXmlSniffLimit = 1u << 20;

}  // namespace

std::string ContentTypeForExtension(const ustring& extension) {
  if (extension.size() > 263) return std::string();
  std::string lowered;
  for (uni16 c : extension) {
    // Without this check the cast to char would cut a wide character down to an ASCII one: U+016A
    // would become 0x6A, "j", and could match a row.
    if (c > 0x7F) return std::string();
    lowered += char(c >= u'A' && c <= u'Z' ? c + 32 : c);
  }
  for (const auto& r : kExtensions)
    if (lowered == r.extension) return r.type;
  return std::string();
}

std::string ContentTypeByExtension(FileSpec& file) {
  ustring ext;
  if (!file.GetExtension(ext) || ext.size() > 259) return std::string();
  return ContentTypeForExtension(ext);
}

std::string ContentTypeOfBytes(const std::string& head) {
  // The first matching row wins. The size is compared first, so a file shorter than a mark is
  // never read past its end.
  for (const auto& r : kMagic)
    if (head.size() >= r.count && std::memcmp(head.data(), r.bytes, r.count) == 0) return r.type;
  return std::string();
}

std::string ContentTypeByContent(FileSpec& file) {
  std::string head;
  // The longest mark has 5 bytes, so 100 are ample; a longer mark added to the table must stay
  // within this limit.
  if (!ReadHead(file, head, 100)) return std::string();
  return ContentTypeOfBytes(head);
}

std::string PreferredExtension(const std::string& type) {
  if (type.empty()) return std::string();
  // For "image/tiff" the "tiff" row is passed over and "tif" is the answer.
  for (const auto& r : kExtensions)
    if (r.preferred && type == r.type) return r.extension;
  return std::string();
}

// Collects lines in acc until they hold a ">", then decides once, from the document type if there
// is one and otherwise from the first "xmlns". A leading "<?...?>" is removed on the way. Each way
// out that recognises nothing answers "text/xml", which GetContentType takes as a sign to ask the
// extension.
std::string SniffXmlText(const std::string& text) {
  std::string acc;
  bool inDecl = false;
  std::size_t pos = 0;
  for (;;) {
    // One line of at most 512 bytes, its line end dropped.
    if (pos >= text.size()) return "text/xml";
    std::size_t end = pos, taken = 0;
    while (end < text.size() && text[end] != '\n' && text[end] != '\r' && taken < 512) ++end, ++taken;
    // Lines are joined with nothing between them, so an element spread over several lines is seen
    // as one string. A line longer than 512 bytes simply arrives in several pieces.
    acc.append(text, pos, end - pos);
    if (end < text.size() && text[end] == '\r') ++end;
    if (end < text.size() && text[end] == '\n') ++end;
    pos = end;
    if (pos >= text.size()) return "text/xml";  // the last line is not examined
    if (acc.compare(0, 2, "<?") == 0 || inDecl) {
      const std::size_t gt = acc.find('>');
      // The declaration goes on in the next line. What was collected is dropped, and inDecl
      // remembers the state, since the next piece will not start with "<?".
      if (gt == std::string::npos) {
        acc.clear();
        inDecl = true;
        continue;
      }
      inDecl = false;
      // What follows the declaration on the same line is kept, as the root element may begin
      // there. After a line holding just the declaration, acc is empty and the next line starts
      // afresh.
      acc.erase(0, gt + 1);
      while (!acc.empty() && (acc.back() == ' ' || acc.back() == '\t' || acc.back() == '\n' || acc.back() == '\r'))
        acc.pop_back();
      if (acc.empty()) continue;
    }
    // The tag is still open, so acc is kept and the next line is added to it.
    if (acc.empty() || acc.find('>') == std::string::npos) continue;
    const std::size_t doctype = acc.find("<!DOCTYPE");
    if (acc.size() > 8 && doctype != std::string::npos) {
      // "<!DOCTYPE" has 9 characters and the space after it makes 10, so start is where the name
      // begins. For a bare "<!DOCTYPE>" start equals the size and there is no name. The name runs
      // to the next space, or to the end of acc if there is none.
      const std::size_t start = doctype + 10;
      if (start >= acc.size()) return "text/xml";
      const std::string name = acc.substr(start, acc.find(' ', start) - start);
      for (const auto& r : kDocTypes)
        if (name == r.first) return r.second;
      return "text/xml";
    }
    // Only the first "xmlns" counts, and it must be followed by "=" and a double quote, with
    // spaces allowed around the "=". A prefixed one such as "xmlns:xsi" has a colon there and ends
    // the sniff with "text/xml".
    std::size_t at = acc.find("xmlns");
    if (at == std::string::npos) return "text/xml";
    at += 5;
    while (at < acc.size() && acc[at] == ' ') ++at;
    if (at >= acc.size() || acc[at] != '=') return "text/xml";
    ++at;
    while (at < acc.size() && acc[at] == ' ') ++at;
    if (at >= acc.size() || acc[at] != '"') return "text/xml";
    ++at;
    // Only the start of the value is compared, so a namespace with a version added, such as
    // "JDFSchema_1_1", still matches its row. A row that is a prefix of another would have to
    // stand after it.
    for (const auto& r : kNamespaces)
      if (StartsWithNoCase(acc, at, r.first)) return r.second;
    return "text/xml";
  }
}

std::string SniffXmlContentType(FileSpec& file) {
  std::string text;
  if (!ReadHead(file, text, kXmlSniffLimit)) return "text/xml";
  return SniffXmlText(text);
}

std::string GetContentType(FileSpec& file, bool contentFirst) {
  if (!file.Exists() || file.IsFolder()) return std::string();
  std::string type;
  // The order matters when name and content disagree: a file "a.txt" that begins with "%PDF" is
  // "application/pdf" with contentFirst and "text/plain" without it, when the extension's answer
  // stands and the file is not opened.
  if (contentFirst) {
    type = ContentTypeByContent(file);
    if (type.empty() || type == "text/plain") {
      const std::string byExt = ContentTypeByExtension(file);
      if (!byExt.empty()) type = byExt;
    }
  } else {
    type = ContentTypeByExtension(file);
    if (type.empty()) type = ContentTypeByContent(file);
  }
  if (type == "text/xml") {
    const std::string sniffed = SniffXmlContentType(file);
    // A type found inside the XML is more exact than the extension. If the sniff finds none, the
    // extension may still help: a ".dae" file with an unknown namespace, recognised by its
    // "<?xml", becomes "application/vnd.collada+xml".
    if (sniffed != "text/xml") return sniffed;
    const std::string byExt = ContentTypeByExtension(file);
    return byExt.empty() ? "text/xml" : byExt;
  }
  return type;
}

}  // namespace Kelbar
