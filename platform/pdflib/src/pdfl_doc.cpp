// Documents, pages, boxes, labels, information entries and annotations.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include <qpdf/Buffer.hh>
#include <qpdf/BufferInputSource.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFNumberTreeObjectHelper.hh>
#include <qpdf/QPDFTokenizer.hh>

#include "pdfl_internal.h"
#include "pdflib/pde.h"
#include "pdflib/pdfl_limits.h"

using namespace pdfl;

namespace {

constexpr int kMaxInheritDepth = kPDFL_MaxInheritDepth;
constexpr std::size_t kHeaderWindow = 1024;

PDDocRec* Opened(PDDoc doc) {
  if (!doc || !doc->opened) Raise(ErrorCode(kSysDoc, kErrBadArgument));
  return doc;
}

bool HasPdfHeader(const char* data, std::size_t size) {
  const std::size_t n = std::min(size, kHeaderWindow);
  for (std::size_t i = 0; i + 5 <= n; ++i)
    if (std::memcmp(data + i, "%PDF-", 5) == 0) return true;
  return false;
}

// The encryption the library decrypts: the standard security handler with the revisions and
// crypt filters qpdf implements and their key lengths. Anything else is refused before a byte
// is decrypted, since decrypting with parameters outside these sizes is not safe to attempt.
bool CryptFilterSupported(QPDFObjectHandle encrypt, QPDFObjectHandle name, int v) {
  if (!name.isName()) return name.isNull();  // absent: the identity filter
  const std::string n = name.getName();
  if (n == "/Identity") return true;
  QPDFObjectHandle cf = encrypt.getKey("/CF");
  if (!cf.isDictionary() || !cf.getKey(n).isDictionary()) return false;
  QPDFObjectHandle filter = cf.getKey(n);
  QPDFObjectHandle cfm = filter.getKey("/CFM");
  if (!cfm.isNull() && !cfm.isName()) return false;
  const std::string method = cfm.isName() ? cfm.getName() : "/None";
  if (method == "/None") return true;
  if (v == 4) return method == "/V2" || method == "/AESV2";
  return method == "/AESV3";
}

void CheckSecurity(QPDF& q) {
  QPDFObjectHandle encrypt = q.getTrailer().getKey("/Encrypt");
  if (encrypt.isNull()) return;
  auto integer = [&](const char* key, long long fallback) {
    QPDFObjectHandle v = encrypt.getKey(key);
    return v.isNull() ? fallback : v.isInteger() ? v.getIntValue() : -1;
  };
  bool ok = encrypt.isDictionary() && encrypt.getKey("/Filter").isName() &&
            encrypt.getKey("/Filter").getName() == "/Standard";
  const long long v = ok ? integer("/V", 0) : -1, r = ok ? integer("/R", -1) : -1;
  const long long length = ok ? integer("/Length", 40) : -1;
  if (v == 1)
    ok = ok && r == 2 && (length == 40 || encrypt.getKey("/Length").isNull());
  else if (v == 2)
    ok = ok && (r == 2 || r == 3) && length >= 40 && length <= 128 && length % 8 == 0;
  else if (v == 4)
    ok = ok && r == 4;
  else if (v == 5)
    ok = ok && (r == 5 || r == 6);
  else
    ok = false;
  if (ok && (v == 4 || v == 5)) {
    for (const char* key : {"/StmF", "/StrF", "/EFF"})
      ok = ok && CryptFilterSupported(encrypt, encrypt.getKey(key), static_cast<int>(v));
  }
  for (const char* key : {"/O", "/U"}) {
    QPDFObjectHandle s = ok ? encrypt.getKey(key) : QPDFObjectHandle::newNull();
    ok = ok && s.isString() && s.getStringValue().size() >= (v == 5 ? 48u : 32u);
  }
  if (!ok) Raise(ErrorCode(kSysDoc, kErrSecurity));
  QPDF::encryption_method_e stream = QPDF::e_none, string = QPDF::e_none, file = QPDF::e_none;
  int R = 0, P = 0, V = 0;
  if (q.isEncrypted(R, P, V, stream, string, file) &&
      (stream == QPDF::e_unknown || string == QPDF::e_unknown || file == QPDF::e_unknown))
    Raise(ErrorCode(kSysDoc, kErrSecurity));
}

// ------------------------------------------------------------------- repairs at opening
constexpr std::size_t kMaxResolvedObjects = kPDFL_MaxResolvedObjects;
// Objects of a sound-looking file up to which all are read at opening (a long document beyond
// it is read lazily).
constexpr std::size_t kEagerResolveObjects = 5000;
constexpr std::size_t kMaxObjectStart = kPDFL_MaxObjectStart;
constexpr std::size_t kMaxNotes = kPDFL_MaxRepairNotes;
constexpr long long kMaxPages = kPDFL_MaxPages;
constexpr std::size_t kMaxTreeDepth = kPDFL_MaxTreeDepth;

// The page tree walked on until page n (0-based) is found or the tree ends; a node's kid with
// kids of its own is a node, any other dictionary a page, as qpdf's walk takes them.
void WalkPagesTo(PDDocRec* doc, std::size_t n) {
  while (doc->pages.size() <= n && !doc->pageWalk.empty()) {
    QPDFObjectHandle node = doc->pageWalk.back().first;
    const int next = doc->pageWalk.back().second;
    QPDFObjectHandle kids = node.getKey("/Kids");
    if (!kids.isArray() || next >= kids.getArrayNItems()) {
      doc->pageWalk.pop_back();
      continue;
    }
    doc->pageWalk.back().second = next + 1;
    QPDFObjectHandle kid = kids.getArrayItem(next);
    if (!kid.isDictionary()) continue;
    if (kid.getKey("/Kids").isArray()) {
      if (doc->pageWalk.size() < kMaxTreeDepth && (!kid.isIndirect() || doc->pageNodes.insert(kid.getObjGen()).second))
        doc->pageWalk.emplace_back(kid, 0);
      continue;
    }
    doc->pages.push_back(kid);
  }
}

// A file read through a few cached blocks: qpdf reads an object with a handful of seeks and
// small reads, which through stdio cost a system call each; here they are served from the
// blocks, read whole with pread. The offsets and ends behave as qpdf's buffer source's.
class BlockFileSource final : public InputSource, public FileBytes {
 public:
  BlockFileSource(const std::string& path, int fd) : name_(path), fd_(fd) {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) throw std::runtime_error(name_ + ": " + std::strerror(errno));
    size_ = static_cast<qpdf_offset_t>(st.st_size);
  }
  ~BlockFileSource() override { ::close(fd_); }
  int fd() const { return fd_; }
  BlockFileSource(const BlockFileSource&) = delete;
  BlockFileSource& operator=(const BlockFileSource&) = delete;

  qpdf_offset_t findAndSkipNextEOL() override {
    if (pos_ >= size_) {
      last_offset = pos_ = size_;
      return size_;
    }
    // The first CR or LF from pos_ on, searched in the cached blocks' bytes (where the file has
    // become shorter than at opening, its end counts as one).
    qpdf_offset_t at = pos_;
    while (at < size_) {
      const Block& b = BlockAt(at);
      const size_t from = static_cast<size_t>(at - b.start);
      const size_t bytes =
          static_cast<size_t>(std::min<qpdf_offset_t>(static_cast<qpdf_offset_t>(b.bytes), size_ - b.start));
      if (from >= b.bytes) break;
      const char* begin = b.data.data() + from;
      const char* end = b.data.data() + std::max(bytes, from);
      const char* eol = begin;
      while (eol < end && *eol != '\r' && *eol != '\n') ++eol;
      at += eol - begin;
      if (eol < end) break;
    }
    if (at >= size_) {
      pos_ = size_;
      return size_;
    }
    pos_ = at + 1;
    while (pos_ < size_ && (At(pos_) == '\r' || At(pos_) == '\n')) ++pos_;
    return at;
  }
  std::string const& getName() const override { return name_; }
  qpdf_offset_t tell() override { return pos_; }
  void seek(qpdf_offset_t offset, int whence) override {
    qpdf_offset_t to = whence == SEEK_END ? size_ + offset : whence == SEEK_CUR ? pos_ + offset : offset;
    if (to < 0) throw std::runtime_error(name_ + ": seek before beginning of file");
    pos_ = to;
  }
  void rewind() override { pos_ = 0; }
  size_t read(char* buffer, size_t length) override {
    if (pos_ >= size_) {
      last_offset = size_;
      return 0;
    }
    last_offset = pos_;
    const size_t want = static_cast<size_t>(std::min<qpdf_offset_t>(size_ - pos_, static_cast<qpdf_offset_t>(length)));
    size_t done = 0;
    while (done < want) {
      const Block& b = BlockAt(pos_);
      const size_t from = static_cast<size_t>(pos_ - b.start);
      if (from >= b.bytes) break;  // the file ends earlier than it did at opening
      const size_t n = std::min(want - done, b.bytes - from);
      std::memcpy(buffer + done, b.data.data() + from, n);
      done += n;
      pos_ += static_cast<qpdf_offset_t>(n);
    }
    return done;
  }
  void unreadCh(char) override {
    if (pos_ > 0) --pos_;
  }
  // A read of a block or less goes through the cached blocks, a larger one straight to the file;
  // neither moves qpdf's position.
  std::size_t ReadAt(qpdf_offset_t at, char* to, std::size_t n) override {
    if (at < 0 || at >= size_) return 0;
    n = static_cast<std::size_t>(std::min<qpdf_offset_t>(size_ - at, static_cast<qpdf_offset_t>(n)));
    std::size_t done = 0;
    if (n > kBlockBytes) {
      while (done < n) {
        const ssize_t got = ::pread(fd_, to + done, n - done, static_cast<off_t>(at) + static_cast<off_t>(done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) throw std::runtime_error(name_ + ": read error: " + std::strerror(errno));
        if (got == 0) break;
        done += static_cast<std::size_t>(got);
      }
      return done;
    }
    while (done < n) {
      const qpdf_offset_t here = at + static_cast<qpdf_offset_t>(done);
      const Block& b = BlockAt(here);
      const std::size_t from = static_cast<std::size_t>(here - b.start);
      if (from >= b.bytes) break;
      const std::size_t k = std::min(n - done, b.bytes - from);
      std::memcpy(to + done, b.data.data() + from, k);
      done += k;
    }
    return done;
  }

 private:
  static constexpr size_t kBlockBytes = 65536;
  static constexpr size_t kBlocks = 4;
  struct Block {
    qpdf_offset_t start = -1;
    size_t bytes = 0;
    std::vector<char> data;
    unsigned long used = 0;
  };
  // The cached block holding offset, read when none holds it (the least recently used goes).
  const Block& BlockAt(qpdf_offset_t offset) {
    const qpdf_offset_t start = offset - offset % static_cast<qpdf_offset_t>(kBlockBytes);
    if (last_ && last_->start == start) {  // most reads fall in the block read last
      last_->used = ++clock_;
      return *last_;
    }
    Block* victim = &blocks_[0];
    for (Block& b : blocks_) {
      if (b.start == start) {
        b.used = ++clock_;
        last_ = &b;
        return b;
      }
      if (b.used < victim->used) victim = &b;
    }
    victim->start = -1;  // holds nothing until read whole (a failed read leaves no stale block)
    victim->data.resize(kBlockBytes);
    size_t got = 0;
    while (got < kBlockBytes) {
      const ssize_t n = ::pread(fd_, victim->data.data() + got, kBlockBytes - got, start + static_cast<off_t>(got));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) throw std::runtime_error(name_ + ": read error: " + std::strerror(errno));
      if (n == 0) break;
      got += static_cast<size_t>(n);
    }
    victim->start = start;
    victim->bytes = got;
    victim->used = ++clock_;
    last_ = victim;
    return *victim;
  }
  char At(qpdf_offset_t offset) {
    const Block& b = BlockAt(offset);
    const size_t from = static_cast<size_t>(offset - b.start);
    return from < b.bytes ? b.data[from] : '\n';
  }

  std::string name_;
  int fd_;
  qpdf_offset_t size_ = 0, pos_ = 0;
  std::array<Block, kBlocks> blocks_;
  Block* last_ = nullptr;  // the block found or read last
  unsigned long clock_ = 0;
};

std::shared_ptr<InputSource> Source(PDDocRec* doc, std::unique_ptr<Buffer>& buffer) {
  if (doc->path.empty()) {
    buffer = std::make_unique<Buffer>(reinterpret_cast<unsigned char*>(doc->memory.data()), doc->memory.size());
    return std::make_shared<BufferInputSource>("memory", buffer.get(), false);
  }
  // Read through cached blocks of its own: the checks read a few bytes at each object, and a
  // stdio source would make a system call of each (the cost of opening a long document).
  const int fd = ::open(doc->path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error(doc->path + ": " + std::strerror(errno));
  try {
    return std::make_shared<BlockFileSource>(doc->path, fd);
  } catch (...) {
    ::close(fd);
    throw;
  }
}

// "N G obj" read as sscanf's " %9lu %5lu obj%n" reads it, for the plain form every file has:
// white space, up to 9 digits, white space, up to 5 digits, white space and "obj". False for
// anything else (a sign, a longer number), which is left to sscanf.
bool PlainObjectStart(const char* s, unsigned long* num, unsigned long* gen, int* used) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  auto digit = [](char c) { return c >= '0' && c <= '9'; };
  auto number = [&](const char*& p, int width, unsigned long* out) {
    int n = 0;
    unsigned long v = 0;
    for (; digit(*p); ++p, ++n) v = v * 10 + static_cast<unsigned long>(*p - '0');
    *out = v;
    return n > 0 && n <= width;
  };
  const char* p = s;
  while (space(*p)) ++p;
  if (!number(p, 9, num) || !space(*p)) return false;
  while (space(*p)) ++p;
  if (!number(p, 5, gen)) return false;
  while (space(*p)) ++p;
  if (std::strncmp(p, "obj", 3) != 0) return false;
  *used = static_cast<int>(p + 3 - s);
  return true;
}

// The object number and generation of the "N G obj" at offset, and the offset after it;
// false when there is none.
bool ObjectStartAt(InputSource& in, qpdf_offset_t offset, int* number, int* generation, qpdf_offset_t* after) {
  char head[kMaxObjectStart + 1] = {};
  in.seek(offset, SEEK_SET);
  const std::size_t n = in.read(head, kMaxObjectStart);
  head[n] = '\0';
  unsigned long num = 0, gen = 0;
  int used = 0;
  if (!PlainObjectStart(head, &num, &gen, &used) &&
      (std::sscanf(head, " %9lu %5lu obj%n", &num, &gen, &used) != 2 || used == 0))
    return false;
  *number = static_cast<int>(num);
  *generation = static_cast<int>(gen);
  *after = offset + used;
  return true;
}

// The bytes of a stream whose data begins at start: its /Length when "endstream" follows
// there, else up to the first "endstream" (its end-of-line trimmed), within the decode limit.
bool StreamDataAt(InputSource& in, qpdf_offset_t start, long long length, std::string* data) {
  auto endsAt = [&](qpdf_offset_t at) {
    char tail[32] = {};
    in.seek(at, SEEK_SET);
    const std::size_t n = in.read(tail, sizeof tail - 1);
    std::size_t i = 0;
    while (i < n && std::strchr(" \t\r\n\f", tail[i])) ++i;
    return n - i >= 9 && std::memcmp(tail + i, "endstream", 9) == 0;
  };
  if (length >= 0 && static_cast<std::size_t>(length) <= DecodeLimit() && endsAt(start + length)) {
    data->resize(static_cast<std::size_t>(length));
    in.seek(start, SEEK_SET);
    return in.read(data->data(), data->size()) == data->size();
  }
  std::string found;
  char chunk[65536];
  in.seek(start, SEEK_SET);
  for (;;) {
    const std::size_t n = in.read(chunk, sizeof chunk);
    if (n == 0) return false;
    const std::size_t keep = found.size() > 8 ? found.size() - 8 : 0;
    found.append(chunk, n);
    const std::size_t at = found.find("endstream", keep);
    if (at != std::string::npos) {
      found.resize(at);
      if (!found.empty() && found.back() == '\n') found.pop_back();
      if (!found.empty() && found.back() == '\r') found.pop_back();
      *data = std::move(found);
      return true;
    }
    if (found.size() > DecodeLimit()) return false;
  }
}

// An object the cross-reference table places at an offset where the object carries another
// number (a renumbered object), read from there: qpdf would refuse it, or rebuild the table and
// lose it, where the table says plainly which object it is.
struct Renumbered {
  QPDFObjGen og;
  qpdf_offset_t offset = 0;
  int number = 0, generation = 0;
  QPDFObjectHandle object;  // the object, or a stream's dictionary
  bool stream = false;
  std::string data;  // a stream's bytes
};

bool ReadRenumbered(QPDF& q, const std::shared_ptr<InputSource>& source, qpdf_offset_t after, Renumbered* r) {
  InputSource& in = *source;
  in.seek(after, SEEK_SET);
  QPDFTokenizer tok;
  bool empty = false;
  const std::string what = "object " + std::to_string(r->og.getObj()) + " " + std::to_string(r->og.getGen());
  QPDFObjectHandle obj = QPDFObjectHandle::parse(source, what, tok, empty, nullptr, &q);
  if (empty || obj.isIndirect()) return false;
  QPDFTokenizer::Token next = tok.readToken(source, what, true);
  r->object = obj;
  if (next.getType() != QPDFTokenizer::tt_word || next.getValue() != "stream") return true;
  if (!obj.isDictionary()) return false;
  char c = 0;
  in.read(&c, 1);
  if (c == '\r') {
    in.read(&c, 1);
    if (c != '\n') in.unreadCh(c);
  } else if (c != '\n') {
    in.unreadCh(c);
  }
  const qpdf_offset_t start = in.tell();
  QPDFObjectHandle length = obj.getKey("/Length");
  // A /Length given by reference is not followed: it may be damaged itself.
  if (!StreamDataAt(in, start, length.isInteger() ? length.getIntValue() : -1, &r->data)) return false;
  obj.replaceKey("/Length", QPDFObjectHandle::newInteger(static_cast<long long>(r->data.size())));
  r->stream = true;
  return true;
}

// Reads every object of the cross-reference table now, so that the damage qpdf finds only
// when an object is first read (an object at an offset that names another, a stream whose
// length does not fit) is found, repaired where it can be and noted at opening. Renumbered
// objects are read first (in files that are not encrypted: the keys depend on the number),
// before anything makes qpdf read them. The number of objects that could not be read.
std::size_t ResolveAll(QPDF& q, PDDocRec* doc, bool* lazy) {
  *lazy = false;
  const std::map<QPDFObjGen, QPDFXRefEntry> xref = q.getXRefTable();
  // The offsets of the objects stored in the file, sorted: an offset the table gives one object.
  std::vector<qpdf_offset_t> offsets;
  offsets.reserve(xref.size());
  for (const auto& [og, entry] : xref)
    if (entry.getType() == 1) offsets.push_back(entry.getOffset());
  std::sort(offsets.begin(), offsets.end());
  auto placedOnce = [&](qpdf_offset_t at) {
    const auto [from, to] = std::equal_range(offsets.begin(), offsets.end(), at);
    return to - from == 1;
  };
  std::unique_ptr<Buffer> buffer;
  std::shared_ptr<InputSource> in;
  if (!q.isEncrypted()) {
    try {
      in = Source(doc, buffer);
    } catch (const std::exception&) {
      in = nullptr;
    }
  }
  std::vector<Renumbered> renumbered;
  for (const auto& [og, entry] : in ? xref : std::map<QPDFObjGen, QPDFXRefEntry>()) {
    if (entry.getType() != 1 || !placedOnce(entry.getOffset())) continue;
    if (renumbered.size() >= kMaxResolvedObjects) break;
    Renumbered r;
    r.og = og;
    r.offset = entry.getOffset();
    qpdf_offset_t after = 0;
    try {
      if (!ObjectStartAt(*in, entry.getOffset(), &r.number, &r.generation, &after) ||
          QPDFObjGen(r.number, r.generation) == og)
        continue;
      // The object the header names, placed here by the table too, is that object.
      auto other = xref.find(QPDFObjGen(r.number, r.generation));
      if (other != xref.end() && other->second.getType() == 1 && other->second.getOffset() == entry.getOffset())
        continue;
      if (!ReadRenumbered(q, in, after, &r)) continue;
    } catch (const std::exception&) {
      continue;  // left to qpdf's own reading below
    }
    // Set now (a stream as null until every one is read), so nothing reads the object in qpdf.
    q.replaceObject(og, r.stream ? QPDFObjectHandle::newNull() : r.object);
    renumbered.push_back(std::move(r));
  }
  for (Renumbered& r : renumbered) {
    if (r.stream) {
      QPDFObjectHandle stream = QPDFObjectHandle::newStream(&q, r.data);
      stream.replaceDict(r.object);
      // The number keeps the stream; the new number made for it is left a null.
      q.swapObjects(r.og, stream.getObjGen());
      q.replaceObject(stream.getObjGen(), QPDFObjectHandle::newNull());
    }
    Note(&q, "object " + std::to_string(r.og.getObj()) + " " + std::to_string(r.og.getGen()), r.offset,
         "the object there is numbered " + std::to_string(r.number) + " " + std::to_string(r.generation) +
             "; read as the cross-reference table places it");
  }
  // A long document whose cross-reference table qpdf took without a word is read as its pages
  // ask for it: reading every object first would cost the whole file before the page shown.
  // Damage met later is noted where it is met (a page's repair notes).
  if (xref.size() > kEagerResolveObjects && renumbered.empty() && q.numWarnings() == 0) {
    *lazy = true;
    return 0;
  }
  std::size_t lost = 0, read = 0;
  for (const auto& [og, entry] : xref) {
    if (entry.getType() != 1 && entry.getType() != 2) continue;
    if (++read > kMaxResolvedObjects) break;
    const std::size_t before = q.numWarnings();
    QPDFObjectHandle o = q.getObjectByObjGen(og);
    if (o.isNull() && q.numWarnings() > before) ++lost;
  }
  return lost;
}

// ------------------------------------------------------------- a parse kept for the next opening
constexpr std::size_t kIdentityBytes = 4096;
// How long before its parse a file must have last changed for the parse to be kept: a file
// changed again within the clock's step (a few milliseconds; two seconds on some file systems)
// could keep its times, so a file that may still be being written is parsed at every opening.
constexpr long long kSettledSeconds = 2;

std::mutex gKeptMutex;
// The parse kept at a close for the next opening of its file. Never destroyed: a parse left at
// the process's exit would go after qpdf's own statics.
std::shared_ptr<ParsedFile>& gKept = *new std::shared_ptr<ParsedFile>;
std::atomic<std::size_t> gParses{0};

// Who the open file fd is: its device, inode, size and times, and its first and last bytes.
// False when it cannot be read.
bool IdentityOf(int fd, ParsedFile::Identity* id) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return false;
  id->device = st.st_dev;
  id->inode = st.st_ino;
  id->size = st.st_size;
  id->mtimeSec = st.st_mtim.tv_sec;
  id->mtimeNsec = st.st_mtim.tv_nsec;
  id->ctimeSec = st.st_ctim.tv_sec;
  id->ctimeNsec = st.st_ctim.tv_nsec;
  auto bytesAt = [&](long long at, std::size_t n, std::string* out) {
    out->assign(n, '\0');
    std::size_t done = 0;
    while (done < n) {
      const ssize_t got = ::pread(fd, out->data() + done, n - done, static_cast<off_t>(at) + static_cast<off_t>(done));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) return false;
      done += static_cast<std::size_t>(got);
    }
    return true;
  };
  const std::size_t n = static_cast<std::size_t>(std::min<long long>(id->size, kIdentityBytes));
  return bytesAt(0, n, &id->head) && bytesAt(id->size - static_cast<long long>(n), n, &id->tail);
}

bool SameIdentity(const ParsedFile::Identity& a, const ParsedFile::Identity& b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtimeSec == b.mtimeSec &&
         a.mtimeNsec == b.mtimeNsec && a.ctimeSec == b.ctimeSec && a.ctimeNsec == b.ctimeNsec && a.head == b.head &&
         a.tail == b.tail;
}

// Whether the file had last changed at least kSettledSeconds before now (its parse's start).
bool Settled(const ParsedFile::Identity& id, const timespec& now) {
  const long long changed = std::max(id.mtimeSec, id.ctimeSec) + (std::max(id.mtimeNsec, id.ctimeNsec) > 0 ? 1 : 0);
  return now.tv_sec - changed >= kSettledSeconds;
}

// The kept parse of the file the document opens, taken for it when the file is the one parsed
// (its identity read again now, from the path and from the file the parse reads) and the parse
// serves the document's repair setting: a parse that needed no repair serves either setting, a
// repaired one only its own (an opening without repair must find the damage itself). A kept
// parse of another file, or of this one changed, is dropped.
std::shared_ptr<ParsedFile> TakeKept(const PDDocRec* doc) {
  // A kept parse that no longer matches is destroyed after the lock is given back.
  std::shared_ptr<ParsedFile> stale;
  std::lock_guard lock(gKeptMutex);
  if (!gKept) return nullptr;
  ParsedFile::Identity now, held;
  // Not blocking: the path may name something other than a file now (a FIFO).
  const int fd = ::open(doc->path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  const bool same = fd >= 0 && IdentityOf(fd, &now) && SameIdentity(now, gKept->identity);
  if (fd >= 0) ::close(fd);
  auto* source = dynamic_cast<const BlockFileSource*>(gKept->file.get());
  if (!same || !source || !IdentityOf(source->fd(), &held) || !SameIdentity(held, gKept->identity)) {
    stale = std::move(gKept);
    return nullptr;
  }
  if (gKept->repair != doc->repair && gKept->loadWarnings > 0) return nullptr;
  std::shared_ptr<ParsedFile> p = std::move(gKept);
  p->handedOver = true;
  // The opening's notes are the document's to take, as after a parse of its own.
  p->qpdf->getWarnings();
  for (const QPDFExc& e : p->loadNotes) p->qpdf->warn(e);
  p->warningsTaken = 0;
  // Objects read from now on are read as this opening asks (with or without repair).
  p->qpdf->setAttemptRecovery(doc->repair);
  return p;
}

// Gives the document the parse and the state its opening left.
void Adopt(PDDocRec* doc, std::shared_ptr<ParsedFile> p) {
  doc->repaired = p->loadWarnings > 0;
  doc->lazyPages = p->lazyPages;
  doc->pageCount = p->pageCount;
  doc->pages = p->pages;
  doc->pageWalk.clear();
  doc->pageNodes.clear();
  if (p->lazyPages) {
    doc->pageWalk.emplace_back(p->pageRoot, 0);
    if (p->pageRoot.isIndirect()) doc->pageNodes.insert(p->pageRoot.getObjGen());
  }
  doc->qpdf = std::shared_ptr<QPDF>(p, p->qpdf.get());
  doc->file = p->file;
  doc->parsed = std::move(p);
  doc->opened = true;
}

// Parses the document with a password (null: none). Raises on failure; leaves the document
// unopened when only the password is wrong and rethrows that.
void Parse(PDDocRec* doc, const char* password) {
  auto parsed = std::make_shared<ParsedFile>();
  parsed->repair = doc->repair;
  timespec began{};
  ::clock_gettime(CLOCK_REALTIME, &began);
  auto q = std::make_unique<QPDF>();
  std::shared_ptr<FileBytes> file;
  q->setSuppressWarnings(true);
  q->setAttemptRecovery(doc->repair);
  ++gParses;
  try {
    if (doc->path.empty()) {
      q->processMemoryFile("memory", doc->memory.data(), doc->memory.size(), password);
    } else {
      const int fd = ::open(doc->path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) Raise(ErrorCode(kSysFile, kErrFileOpen));
      std::shared_ptr<BlockFileSource> source;
      try {
        source = std::make_shared<BlockFileSource>(doc->path, fd);
      } catch (const std::exception&) {
        ::close(fd);
        Raise(ErrorCode(kSysFile, kErrFileOpen));
      }
      parsed->keepable = !password && IdentityOf(fd, &parsed->identity) && Settled(parsed->identity, began);
      q->processInputSource(source, password);
      file = source;
    }
    CheckSecurity(*q);
    bool lazy = false;
    const std::size_t lost = ResolveAll(*q, doc, &lazy);
    // Without repair, objects qpdf could not read make the file one to repair: with repair
    // their lengths are found from their ends and the cross reference rebuilt.
    if (lost > 0 && !doc->repair) Raise(ErrorCode(kSysDoc, kErrDamaged));
    // The page tree of a long document read lazily is walked as its pages are asked for, its
    // page count the one its root gives; any other is walked now, so that a broken tree is
    // reported at opening.
    QPDFObjectHandle root = lazy ? q->getRoot().getKey("/Pages") : QPDFObjectHandle::newNull();
    QPDFObjectHandle count = root.isDictionary() ? root.getKey("/Count") : QPDFObjectHandle::newNull();
    if (lazy && count.isInteger() && count.getIntValue() >= 0 && count.getIntValue() <= kMaxPages &&
        root.getKey("/Kids").isArray() && q->numWarnings() == 0) {
      parsed->lazyPages = true;
      parsed->pageCount = static_cast<ASInt32>(count.getIntValue());
      parsed->pageRoot = root;
    } else {
      parsed->pages = q->getAllPages();
    }
  } catch (const QPDFExc& e) {
    if (e.getErrorCode() == qpdf_e_password) Raise(ErrorCode(kSysDoc, kErrPassword));
    if (e.getErrorCode() == qpdf_e_unsupported) Raise(ErrorCode(kSysDoc, kErrSecurity));
    if (e.getErrorCode() == qpdf_e_system) Raise(ErrorCode(kSysFile, kErrFileOpen));
    Raise(ErrorCode(kSysDoc, kErrDamaged));
  } catch (const Error&) {
    throw;
  } catch (const std::bad_alloc&) {
    Raise(ErrorCode(kSysGeneral, kErrNoMemory));
  } catch (const std::exception&) {
    Raise(ErrorCode(kSysDoc, kErrDamaged));
  }
  // What the opening noted is kept with the parse, so that a document opened on it later is told
  // it as this one is; qpdf keeps its list until the notes are taken.
  parsed->loadNotes = q->getWarnings();
  for (const QPDFExc& e : parsed->loadNotes) q->warn(e);
  parsed->loadWarnings = parsed->loadNotes.size();
  parsed->qpdf = std::move(q);
  parsed->file = std::move(file);
  Adopt(doc, std::move(parsed));
}

// Opens the document with a password (null: none): on the parse kept for its file when there is
// one that serves it (a password given is checked by a parse of its own), else by parsing it.
void Load(PDDocRec* doc, const char* password) {
  if (!password && !doc->path.empty()) {
    if (std::shared_ptr<ParsedFile> kept = TakeKept(doc)) return Adopt(doc, std::move(kept));
  }
  Parse(doc, password);
}

PDDoc Open(std::unique_ptr<PDDocRec> doc, PDAuthProc authProc, void* authData) {
  try {
    Load(doc.get(), nullptr);
  } catch (const Error& e) {
    if (ErrorNumberOf(e.code()) != kErrPassword) throw;
    if (!authProc || !authProc(doc.get(), authData) || !doc->opened) Raise(ErrorCode(kSysDoc, kErrPassword));
  }
  return doc.release();
}

QPDFObjectHandle Inherited(QPDFObjectHandle page, const char* key) {
  QPDFObjectHandle node = page;
  for (int depth = 0; depth < kMaxInheritDepth && node.isDictionary(); ++depth) {
    QPDFObjectHandle v = node.getKey(key);
    if (!v.isNull()) return v;
    node = node.getKey("/Parent");
  }
  return QPDFObjectHandle::newNull();
}

bool ReadRect(QPDFObjectHandle a, ASFixedRect* out) {
  if (!a.isArray() || a.getArrayNItems() != 4) return false;
  double v[4];
  for (int i = 0; i < 4; ++i) {
    QPDFObjectHandle e = a.getArrayItem(i);
    if (!e.isNumber()) return false;
    v[i] = e.getNumericValue();
    if (!std::isfinite(v[i])) return false;
  }
  out->left = ASFloatToFixed(std::min(v[0], v[2]));
  out->right = ASFloatToFixed(std::max(v[0], v[2]));
  out->bottom = ASFloatToFixed(std::min(v[1], v[3]));
  out->top = ASFloatToFixed(std::max(v[1], v[3]));
  return true;
}

std::string RomanNumeral(long long n) {
  static const std::pair<int, const char*> kDigits[] = {{1000, "M"}, {900, "CM"}, {500, "D"}, {400, "CD"}, {100, "C"},
                                                        {90, "XC"},  {50, "L"},   {40, "XL"}, {10, "X"},   {9, "IX"},
                                                        {5, "V"},    {4, "IV"},   {1, "I"}};
  std::string s;
  if (n <= 0 || n > 100000) return std::to_string(n);  // beyond roman numerals' sensible range
  for (const auto& [value, text] : kDigits)
    while (n >= value) s += text, n -= value;
  return s;
}

std::string LetterNumeral(long long n) {
  if (n <= 0 || n > 26 * 1000) return std::to_string(n);
  // A..Z, then AA..ZZ, AAA..: the letter repeated ((n-1)/26 + 1) times.
  return std::string(static_cast<std::size_t>((n - 1) / 26 + 1), static_cast<char>('A' + (n - 1) % 26));
}

}  // namespace

PDDoc PDDocOpenEx(ASPathName path, ASFileSys, PDAuthProc authProc, void* authData, bool doRepair) {
  PDFL_TRY
  if (!path) Raise(ErrorCode(kSysFile, kErrBadArgument));
  auto doc = std::make_unique<PDDocRec>();
  doc->path = path->utf8;
  doc->repair = doRepair;
  char head[kHeaderWindow];
  FILE* f = std::fopen(doc->path.c_str(), "rb");
  if (!f) Raise(ErrorCode(kSysFile, kErrFileOpen));
  const std::size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  if (!HasPdfHeader(head, n)) Raise(ErrorCode(kSysDoc, kErrNotPDF));
  return Open(std::move(doc), authProc, authData);
  PDFL_CATCH
}

PDDoc PDDocOpenFromMemory(const void* data, std::size_t size, PDAuthProc authProc, void* authData, bool doRepair) {
  PDFL_TRY
  if (!data && size) Raise(ErrorCode(kSysFile, kErrBadArgument));
  if (!HasPdfHeader(static_cast<const char*>(data), size)) Raise(ErrorCode(kSysDoc, kErrNotPDF));
  auto doc = std::make_unique<PDDocRec>();
  doc->memory.assign(static_cast<const char*>(data), size);
  doc->repair = doRepair;
  return Open(std::move(doc), authProc, authData);
  PDFL_CATCH
}

PDPerms PDDocAuthorize(PDDoc doc, PDPerms permsWanted, const char* password) {
  PDFL_TRY
  if (!doc) Raise(ErrorCode(kSysDoc, kErrBadArgument));
  if (!doc->opened) {
    try {
      Load(doc, password ? password : "");
    } catch (const Error& e) {
      if (ErrorNumberOf(e.code()) == kErrPassword) return 0;
      throw;
    }
  }
  return permsWanted & pdPermOpen ? pdPermOpen : permsWanted;
  PDFL_CATCH
}

ASInt32 PDDocPermRequest(PDDoc doc, ASInt32 objectKind, ASInt32 operation, void*) {
  PDFL_TRY
  Opened(doc);
  if (objectKind != 1) return 1;
  if (operation != 21) return 2;
  if (!doc->qpdf->isEncrypted() || doc->qpdf->ownerPasswordMatched()) return 0;
  return doc->qpdf->allowExtractAll() ? 0 : -1;
  PDFL_CATCH
}

void PDDocClose(PDDoc doc) {
  if (!doc) return;
  for (auto& [number, page] : doc->acquired) {
    if (page->content) PDERelease(page->content);
    delete page;
  }
  for (auto& fn : doc->onClose) fn();
  std::shared_ptr<ParsedFile> parsed = std::move(doc->parsed);
  delete doc;
  // The parse is kept for the next opening of its file when nothing after its opening changed
  // it: no repair or skip noted since (damage met later is met again by a new parse), no object
  // made in it, and this document its last holder. A parse handed over once is not kept again.
  if (parsed && parsed->keepable && !parsed->handedOver && !parsed->madeObjects && parsed.use_count() == 1 &&
      parsed->warningsTaken + parsed->qpdf->numWarnings() == parsed->loadWarnings) {
    std::shared_ptr<ParsedFile> dropped;
    std::lock_guard lock(gKeptMutex);
    dropped = std::move(gKept);
    gKept = std::move(parsed);
  }
}

void PDDocDropKept() {
  std::shared_ptr<ParsedFile> dropped;
  std::lock_guard lock(gKeptMutex);
  dropped = std::move(gKept);
}

std::size_t PDDocParseCount() { return gParses.load(); }

CosDoc PDDocGetCosDoc(PDDoc doc) { return Opened(doc); }
ASInt32 PDDocGetNumPages(PDDoc doc) {
  Opened(doc);
  return doc->lazyPages ? doc->pageCount : static_cast<ASInt32>(doc->pages.size());
}

void PDDocGetVersion(PDDoc doc, ASInt16* major, ASInt16* minor) {
  PDFL_TRY
  const std::string v = Opened(doc)->qpdf->getPDFVersion();
  int ma = 1, mi = 0;
  if (std::sscanf(v.c_str(), "%d.%d", &ma, &mi) < 1) ma = 1, mi = 0;
  if (major) *major = static_cast<ASInt16>(std::clamp(ma, 0, 99));
  if (minor) *minor = static_cast<ASInt16>(std::clamp(mi, 0, 99));
  PDFL_CATCH
}

bool PDDocIsRepaired(PDDoc doc) { return Opened(doc)->repaired; }

namespace pdfl {
void Note(QPDF* q, const std::string& object, long long offset, const std::string& text) {
  // Bounded: a file damaged everywhere is told about in its first notes.
  if (q && q->numWarnings() < kMaxNotes)
    q->warn(QPDFExc(qpdf_e_damaged_pdf, "", object, static_cast<qpdf_offset_t>(offset), text));
}
}  // namespace pdfl

std::vector<std::string> PDDocTakeRepairNotes(PDDoc doc) {
  PDFL_TRY
  std::vector<std::string> notes;
  const std::vector<QPDFExc> warnings = Opened(doc)->qpdf->getWarnings();
  doc->parsed->warningsTaken += warnings.size();
  for (const QPDFExc& e : warnings) {
    std::string where = e.getObject();
    if (e.getFilePosition() > 0)
      where += (where.empty() ? "" : ", ") + std::string("offset ") + std::to_string(e.getFilePosition());
    std::string text = where.empty() ? e.getMessageDetail() : where + ": " + e.getMessageDetail();
    // The same repair met again (a stream read twice) is told once.
    if (doc->told.insert(text).second) notes.push_back(std::move(text));
  }
  return notes;
  PDFL_CATCH
}
bool PDDocIsEncrypted(PDDoc doc) { return Opened(doc)->qpdf->isEncrypted(); }
ASInt32 PDDocGetFlags(PDDoc doc) { return Opened(doc)->flags; }
void PDDocSetFlags(PDDoc doc, ASInt32 flags) { Opened(doc)->flags |= flags; }
void PDDocClearFlags(PDDoc doc, ASInt32 flags) { Opened(doc)->flags &= ~flags; }

namespace {
ASInt32 CopyOut(const std::string& bytes, void* buffer, ASInt32 bufSize) {
  if (bytes.size() > INT32_MAX) Raise(ErrorCode(kSysCos, kErrTooLarge));
  if (!buffer) return static_cast<ASInt32>(bytes.size());
  const std::size_t n = std::min(bytes.size(), static_cast<std::size_t>(std::max(bufSize, 0)));
  std::memcpy(buffer, bytes.data(), n);
  return static_cast<ASInt32>(n);
}
}  // namespace

ASInt32 PDDocGetInfo(PDDoc doc, const char* key, char* buffer, ASInt32 bufSize) {
  PDFL_TRY
  QPDFObjectHandle info = Opened(doc)->qpdf->getTrailer().getKey("/Info");
  if (!info.isDictionary() || !key) return 0;
  QPDFObjectHandle v = info.getKey(std::string("/") + key);
  if (!v.isString()) return 0;
  return CopyOut(v.getStringValue(), buffer, bufSize);
  PDFL_CATCH
}

ASInt32 PDDocGetID(PDDoc doc, ASInt32 index, void* buffer, ASInt32 bufSize) {
  PDFL_TRY
  QPDFObjectHandle id = Opened(doc)->qpdf->getTrailer().getKey("/ID");
  if (!id.isArray() || index < 0 || index >= id.getArrayNItems()) return 0;
  QPDFObjectHandle v = id.getArrayItem(index);
  if (!v.isString()) return 0;
  return CopyOut(v.getStringValue(), buffer, bufSize);
  PDFL_CATCH
}

CosObj PDDocGetPageObjByNum(PDDoc doc, ASInt32 pageNum) {
  PDFL_TRY
  if (pageNum < 0 || pageNum >= PDDocGetNumPages(doc)) Raise(ErrorCode(kSysDoc, kErrBadArgument));
  const auto n = static_cast<std::size_t>(pageNum);
  if (doc->lazyPages) {
    WalkPagesTo(doc, n);
    if (n >= doc->pages.size()) {
      // The tree holds fewer pages than its root counts: the file is damaged there.
      Note(doc->qpdf.get(), "page tree", -1,
           "the page tree holds " + std::to_string(doc->pages.size()) + " pages where its root counts " +
               std::to_string(doc->pageCount));
      Raise(ErrorCode(kSysDoc, kErrDamaged));
    }
  }
  return Wrap(doc->pages[n], doc);
  PDFL_CATCH
}

PDPage PDDocAcquirePage(PDDoc doc, ASInt32 pageNum) {
  CosObj obj = PDDocGetPageObjByNum(doc, pageNum);
  PDPageRec*& page = doc->acquired[pageNum];
  if (page) {
    ++page->refs;
  } else {
    page = new PDPageRec{doc, pageNum, H(obj), 1};
  }
  return page;
}

void PDPageRelease(PDPage page) {
  if (!page || --page->refs > 0) return;
  if (page->content) PDERelease(page->content);
  page->doc->acquired.erase(page->number);
  delete page;
}

CosObj PDPageGetCosObj(PDPage page) { return Wrap(page->obj, page->doc); }
PDDoc PDPageGetDoc(PDPage page) { return page->doc; }
ASInt32 PDPageGetNumber(PDPage page) { return page->number; }

ASInt32 PDPageGetRotate(PDPage page) {
  PDFL_TRY
  QPDFObjectHandle r = Inherited(page->obj, "/Rotate");
  if (!r.isInteger()) return 0;
  const long long v = r.getIntValue();
  if (v % 90 != 0) return 0;  // only multiples of 90 are rotations
  return static_cast<ASInt32>(((v % 360) + 360) % 360);
  PDFL_CATCH
}

bool PDPageGetBox(PDPage page, ASAtom boxName, ASFixedRect* box) {
  PDFL_TRY
  const std::string key = std::string("/") + ASAtomGetString(boxName);
  const bool inheritable = key == "/MediaBox" || key == "/CropBox";
  QPDFObjectHandle v = inheritable ? Inherited(page->obj, key.c_str()) : page->obj.getKey(key);
  ASFixedRect r;
  if (!ReadRect(v, &r)) return false;
  if (box) *box = r;
  return true;
  PDFL_CATCH
}

void PDPageGetMediaBox(PDPage page, ASFixedRect* box) {
  if (!PDPageGetBox(page, ASAtomFromString("MediaBox"), box) && box) {
    // A page without a usable media box is taken as US Letter, as readers do.
    *box = ASFixedRect{0, 792 * fixedOne, 612 * fixedOne, 0};
  }
}

double PDPageGetUserUnitSize(PDPage page) {
  PDFL_TRY
  QPDFObjectHandle u = page->obj.getKey("/UserUnit");
  if (!u.isNumber()) return 1.0;
  const double v = u.getNumericValue();
  return std::isfinite(v) && v > 0 ? v : 1.0;
  PDFL_CATCH
}

CosObj PDPageGetResources(PDPage page) {
  PDFL_TRY
  return Wrap(Inherited(page->obj, "/Resources"), page->doc);
  PDFL_CATCH
}

// ----------------------------------------------------------------------------- labels
PDPageLabel PDDocGetPageLabel(PDDoc doc, ASInt32 pageNum, ASInt32* firstPage, ASInt32* lastPage) {
  PDFL_TRY
  Opened(doc);
  const ASInt32 count = PDDocGetNumPages(doc);
  if (pageNum < 0 || pageNum >= count) Raise(ErrorCode(kSysDoc, kErrBadArgument));
  ASInt32 first = 0, last = count - 1;
  CosObj label = CosNewNull();
  QPDFObjectHandle tree = doc->qpdf->getRoot().getKey("/PageLabels");
  if (tree.isDictionary()) {
    auto ranges = QPDFNumberTreeObjectHelper(tree, *doc->qpdf).getAsMap();
    auto after = ranges.upper_bound(pageNum);
    if (after != ranges.end()) last = static_cast<ASInt32>(std::min<long long>(after->first - 1, count - 1));
    if (after != ranges.begin()) {
      auto it = std::prev(after);
      first = static_cast<ASInt32>(std::max<long long>(it->first, 0));
      if (it->second.isDictionary()) label = Wrap(it->second, doc);
    }
  }
  if (firstPage) *firstPage = first;
  if (lastPage) *lastPage = last;
  return label;
  PDFL_CATCH
}

bool PDPageLabelIsValid(PDPageLabel label) { return CosObjGetType(label) == CosDict; }
bool PDPageLabelEqual(PDPageLabel a, PDPageLabel b) { return CosObjEqual(a, b); }

ASInt32 PDPageLabelGetStart(PDPageLabel label) {
  PDFL_TRY
  if (!PDPageLabelIsValid(label)) return 1;
  QPDFObjectHandle st = H(label).getKey("/St");
  return st.isInteger() ? static_cast<ASInt32>(std::clamp<long long>(st.getIntValue(), 1, INT32_MAX)) : 1;
  PDFL_CATCH
}

ASAtom PDPageLabelGetStyle(PDPageLabel label) {
  PDFL_TRY
  if (!PDPageLabelIsValid(label)) return ASAtomNull;
  QPDFObjectHandle s = H(label).getKey("/S");
  return s.isName() ? ASAtomFromString(s.getName().c_str() + 1) : ASAtomNull;
  PDFL_CATCH
}

ASText PDPageLabelGetPrefix(PDPageLabel label) {
  PDFL_TRY
  if (!PDPageLabelIsValid(label)) return ASTextNew();
  QPDFObjectHandle p = H(label).getKey("/P");
  if (!p.isString()) return ASTextNew();
  const std::string raw = p.getStringValue();
  return ASTextFromPDText(raw.data(), static_cast<ASInt32>(std::min<std::size_t>(raw.size(), INT32_MAX)));
  PDFL_CATCH
}

ASText PDDocGetLabelForPageNum(PDDoc doc, ASInt32 pageNum) {
  PDFL_TRY
  ASInt32 first = 0, last = 0;
  PDPageLabel label = PDDocGetPageLabel(doc, pageNum, &first, &last);
  if (!PDPageLabelIsValid(label)) {
    QPDFObjectHandle tree = doc->qpdf->getRoot().getKey("/PageLabels");
    // With no labels at all a page is known by its number; inside a labelled document a
    // page outside every range has an empty label.
    return ASTextFromUTF8(tree.isDictionary() ? "" : std::to_string(pageNum + 1).c_str());
  }
  ASText text = PDPageLabelGetPrefix(label);
  const long long n = static_cast<long long>(PDPageLabelGetStart(label)) + (pageNum - first);
  const std::string style = ASAtomGetString(PDPageLabelGetStyle(label));
  std::string number;
  if (style == "D")
    number = std::to_string(n);
  else if (style == "R")
    number = RomanNumeral(n);
  else if (style == "r") {
    number = RomanNumeral(n);
    std::transform(number.begin(), number.end(), number.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  } else if (style == "A")
    number = LetterNumeral(n);
  else if (style == "a") {
    number = LetterNumeral(n);
    std::transform(number.begin(), number.end(), number.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  }
  text->utf8 += number;
  return text;
  PDFL_CATCH
}

// ------------------------------------------------------------------------ annotations
ASInt32 PDPageGetNumAnnots(PDPage page) {
  PDFL_TRY
  QPDFObjectHandle a = page->obj.getKey("/Annots");
  return a.isArray() ? a.getArrayNItems() : 0;
  PDFL_CATCH
}

PDAnnot PDPageGetAnnot(PDPage page, ASInt32 index) {
  PDFL_TRY
  QPDFObjectHandle a = page->obj.getKey("/Annots");
  if (!a.isArray() || index < 0 || index >= a.getArrayNItems()) Raise(ErrorCode(kSysDoc, kErrBadArgument));
  return Wrap(a.getArrayItem(index), page->doc);
  PDFL_CATCH
}

bool PDAnnotIsValid(PDAnnot annot) { return CosObjGetType(annot) == CosDict; }

ASAtom PDAnnotGetSubtype(PDAnnot annot) {
  PDFL_TRY
  RequireType(annot, CosDict);
  QPDFObjectHandle s = H(annot).getKey("/Subtype");
  return s.isName() ? ASAtomFromString(s.getName().c_str() + 1) : ASAtomNull;
  PDFL_CATCH
}

void PDAnnotGetRect(PDAnnot annot, ASFixedRect* rect) {
  PDFL_TRY
  RequireType(annot, CosDict);
  ASFixedRect r;
  if (!ReadRect(H(annot).getKey("/Rect"), &r)) Raise(ErrorCode(kSysCos, kErrBadObject));
  if (rect) *rect = r;
  PDFL_CATCH
}

ASInt32 PDAnnotGetFlags(PDAnnot annot) {
  PDFL_TRY
  RequireType(annot, CosDict);
  QPDFObjectHandle f = H(annot).getKey("/F");
  return f.isInteger() ? static_cast<ASInt32>(f.getIntValue() & 0x7FFFFFFF) : 0;
  PDFL_CATCH
}

CosObj PDAnnotGetCosObj(PDAnnot annot) { return annot; }
