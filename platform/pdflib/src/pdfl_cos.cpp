// Cos objects over qpdf's object handles, and stream data with the filters undone.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <qpdf/Pipeline.hh>
#include <zlib.h>
#include <qpdf/QPDF.hh>

#include "pdfl_internal.h"

#include "pdflib/pdfl_limits.h"

using namespace pdfl;

static_assert(sizeof(QPDFObjectHandle) <= sizeof(CosObj::ref) && alignof(QPDFObjectHandle) <= 8,
              "CosObj must hold a qpdf object handle");

CosObj::CosObj() noexcept { new (ref) QPDFObjectHandle(); }
CosObj::CosObj(const CosObj& other) noexcept : doc(other.doc) { new (ref) QPDFObjectHandle(H(other)); }
CosObj& CosObj::operator=(const CosObj& other) noexcept {
  H(*this) = H(other);
  doc = other.doc;
  return *this;
}
CosObj::~CosObj() { H(*this).~QPDFObjectHandle(); }

namespace pdfl {

void RequireType(CosObj obj, CosType t) {
  if (CosObjGetType(obj) != t) Raise(ErrorCode(kSysCos, kErrBadObject));
}

namespace {

// Thrown by the sink at the decode limit: it unwinds out of qpdf's filters, so the decoding
// stops there instead of inflating the rest of the stream into nothing.
struct DecodeLimitReached : std::runtime_error {
  DecodeLimitReached() : std::runtime_error("decoded data beyond the limit") {}
};

// Collects a stream's bytes, stopping the decoding at the decode limit.
class BoundedSink : public Pipeline {
 public:
  BoundedSink() : Pipeline("pdfl bounded sink", nullptr) {}
  void write(unsigned char const* data, size_t len) override {
    if (overflow_ || len > DecodeLimit() - bytes_.size()) {
      overflow_ = true;
      bytes_.clear();
      throw DecodeLimitReached();
    }
    bytes_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}
  bool overflow() const { return overflow_; }
  std::string take() { return std::move(bytes_); }

 private:
  std::string bytes_;
  bool overflow_ = false;
};

// Pipes a stream's data into the sink; the decode limit raises kErrTooLarge whether qpdf lets
// the sink's exception through or reports it as a failed decoding.
bool PipeBounded(QPDFObjectHandle& h, BoundedSink& sink, bool* filtered, qpdf_stream_decode_level_e level) {
  bool ok = false;
  try {
    ok = h.pipeStreamData(&sink, filtered, 0, level, /*suppress_warnings=*/true);
  } catch (const DecodeLimitReached&) {
    Raise(ErrorCode(kSysFilter, kErrTooLarge));
  }
  if (sink.overflow()) Raise(ErrorCode(kSysFilter, kErrTooLarge));
  return ok;
}

// Raises the error of a filter the library refuses or does not know.
void CheckFilters(QPDFObjectHandle dict) {
  QPDFObjectHandle filter = dict.getKey("/Filter");
  std::vector<QPDFObjectHandle> names;
  if (filter.isName()) {
    names.push_back(filter);
  } else if (filter.isArray()) {
    names = filter.getArrayAsVector();
  } else if (!filter.isNull()) {
    Raise(ErrorCode(kSysFilter, kErrFilter));
  }
  static const char* const kKnown[] = {"/FlateDecode",
                                       "/Fl",
                                       "/LZWDecode",
                                       "/LZW",
                                       "/ASCII85Decode",
                                       "/A85",
                                       "/ASCIIHexDecode",
                                       "/AHx",
                                       "/RunLengthDecode",
                                       "/RL",
                                       "/DCTDecode",
                                       "/DCT",
                                       "/Crypt",
                                       "/CCITTFaxDecode",
                                       "/CCF"};
  for (QPDFObjectHandle n : names) {
    if (!n.isName()) Raise(ErrorCode(kSysFilter, kErrFilter));
    const std::string name = n.getName();
    if (name == "/JBIG2Decode") Raise(ErrorCode(kSysFilter, kErrJBIG2));
    if (name == "/JPXDecode" && names.size() > 1) Raise(ErrorCode(kSysFilter, kErrJPX));  // JPX comes alone
    if (name == "/JPXDecode") continue;
    bool known = false;
    for (const char* k : kKnown) known = known || name == k;
    if (!known) Raise(ErrorCode(kSysFilter, kErrFilter));
  }
}

bool HasFilter(QPDFObjectHandle filter, const char* name, const char* abbreviation) {
  std::vector<QPDFObjectHandle> names;
  if (filter.isName())
    names.push_back(filter);
  else if (filter.isArray())
    names = filter.getArrayAsVector();
  for (QPDFObjectHandle n : names)
    if (n.isName() && (n.getName() == name || n.getName() == abbreviation)) return true;
  return false;
}

std::string ObjectName(QPDFObjectHandle& h) {
  return h.isIndirect() ? "object " + std::to_string(h.getObjectID()) + " " + std::to_string(h.getGeneration())
                        : std::string("stream");
}

// A stream whose only filter is Flate without a predictor: one whose data can be read up to
// a damage.
bool PlainFlate(QPDFObjectHandle dict) {
  QPDFObjectHandle filter = dict.getKey("/Filter");
  if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
  if (!filter.isName() || (filter.getName() != "/FlateDecode" && filter.getName() != "/Fl")) return false;
  QPDFObjectHandle parms = dict.getKey("/DecodeParms");
  if (parms.isArray() && parms.getArrayNItems() == 1) parms = parms.getArrayItem(0);
  if (parms.isNull()) return true;
  if (!parms.isDictionary()) return false;
  QPDFObjectHandle predictor = parms.getKey("/Predictor");
  return predictor.isNull() || (predictor.isInteger() && predictor.getIntValue() <= 1);
}

// Flate data decoding to more than this is decoded as its stream is read, so that a large image
// is never whole in memory: what is held at opening, and the decode limit from which streams
// are read so (a lower limit, as fuzzers and tests set, keeps every stream whole and bounded).
constexpr std::size_t kHeldDecodedBytes = std::size_t{1} << 20;
constexpr std::size_t kStreamingLimit = std::size_t{64} << 20;
constexpr std::size_t kInflateChunk = std::size_t{1} << 20;        // bytes inflated per read beyond it
constexpr std::size_t kMaxStreamedBytes = kPDFL_MaxStreamedBytes;  // pdflib/pdfl_limits.h

// Compressed bytes read from the file per piece when a stream's data is read from there.
constexpr std::size_t kCompressedPiece = std::size_t{1} << 20;

// Where an unencrypted stream's raw data lies in its document's file, so that it can be read
// from there in pieces: its offset and the length qpdf reads (its /Length when "endstream"
// follows there, else what qpdf's own reading of the raw data gives, a length it recovered or
// a file cut short). False for a stream of a document in memory, an encrypted one, or one made
// in memory.
struct FileRange {
  std::shared_ptr<FileBytes> file;
  qpdf_offset_t at = 0;
  std::size_t length = 0;
};

// Counts a stream's raw bytes without holding them.
class CountingSink : public Pipeline {
 public:
  CountingSink() : Pipeline("pdfl counting sink", nullptr) {}
  void write(unsigned char const*, size_t len) override { bytes_ += len; }
  void finish() override {}
  std::size_t bytes() const { return bytes_; }

 private:
  std::size_t bytes_ = 0;
};

// Keeps the first bytes of a stream's raw data, stopping qpdf's reading there.
struct PrefixTaken : std::runtime_error {
  PrefixTaken() : std::runtime_error("first bytes taken") {}
};
class PrefixSink : public Pipeline {
 public:
  explicit PrefixSink(std::size_t want) : Pipeline("pdfl prefix sink", nullptr), want_(want) {}
  void write(unsigned char const* data, size_t len) override {
    bytes_.append(reinterpret_cast<const char*>(data), std::min(len, want_ - bytes_.size()));
    if (bytes_.size() >= want_) throw PrefixTaken();
  }
  void finish() override {}
  const std::string& bytes() const { return bytes_; }

 private:
  std::size_t want_;
  std::string bytes_;
};

bool RawFileRange(PDDocRec* doc, QPDFObjectHandle& h, FileRange* range) {
  if (!doc || !doc->file || !doc->qpdf || h.getOwningQPDF() != doc->qpdf.get() || !h.isIndirect() ||
      doc->qpdf->isEncrypted())
    return false;
  // qpdf counts the offsets of a file with bytes before its header from the header, which it
  // looks for in the first 1024 bytes: "%PDF-" and a version "digits.digits".
  if (doc->headerAt < 0) {
    char start[1024 + 16] = {};
    const std::size_t n = doc->file->ReadAt(0, start, sizeof start - 1);
    doc->headerAt = 0;
    for (std::size_t i = 0; i + 5 <= n && i < 1024; ++i) {
      if (std::memcmp(start + i, "%PDF-", 5) != 0) continue;
      std::size_t j = i + 5;
      auto digits = [&] {
        const std::size_t from = j;
        while (j < n && start[j] >= '0' && start[j] <= '9') ++j;
        return j > from;
      };
      if (digits() && j < n && start[j] == '.' && (++j, digits())) {
        doc->headerAt = static_cast<long long>(i);
        break;
      }
    }
  }
  if (h.getParsedOffset() <= 0) return false;
  const qpdf_offset_t at = h.getParsedOffset() + static_cast<qpdf_offset_t>(doc->headerAt);
  if (at < 8) return false;
  // The data follows the "stream" keyword and its end of line (as qpdf reads them: a line feed,
  // a carriage return with or without one, or none): anything else (a stream made in memory, its
  // data replaced) is not read from the file.
  char before[9] = {};
  if (doc->file->ReadAt(at - 8, before, 8) != 8) return false;
  const std::string head(before, 8);
  const bool keyword = head.compare(2, 6, "stream") == 0 ||
                       (head.compare(1, 6, "stream") == 0 && (head[7] == '\n' || head[7] == '\r')) ||
                       head.compare(0, 8, "stream\r\n") == 0;
  if (!keyword) return false;
  range->file = doc->file;
  range->at = at;
  QPDFObjectHandle length = h.getDict().getKey("/Length");
  bool known = false;
  if (length.isInteger() && length.getIntValue() >= 0) {
    // qpdf took the /Length as it is when "endstream" follows it.
    const qpdf_offset_t end = at + static_cast<qpdf_offset_t>(length.getIntValue());
    char tail[48] = {};
    const std::size_t n = doc->file->ReadAt(end, tail, sizeof tail - 1);
    std::size_t i = 0;
    auto oneOf = [](const char* set, char c) { return c != '\0' && std::strchr(set, c) != nullptr; };
    while (i < n && oneOf(" \t\r\n\f", tail[i])) ++i;
    if (n - i >= 9 && std::memcmp(tail + i, "endstream", 9) == 0 &&
        (n - i == 9 || oneOf(" \t\r\n\f()<>[]{}/%", tail[i + 9]))) {
      range->length = static_cast<std::size_t>(length.getIntValue());
      known = true;
    }
  }
  if (!known) {
    CountingSink count;
    bool filtered = false;
    h.pipeStreamData(&count, &filtered, 0, qpdf_dl_none, /*suppress_warnings=*/true);
    range->length = count.bytes();
  }
  // The first bytes qpdf gives are the ones found there, else the data is not read from the file.
  PrefixSink prefix(std::min<std::size_t>(range->length, 64));
  bool filtered = false;
  try {
    h.pipeStreamData(&prefix, &filtered, 0, qpdf_dl_none, /*suppress_warnings=*/true);
  } catch (const PrefixTaken&) {
  }
  std::string found(prefix.bytes().size(), '\0');
  if (prefix.bytes().size() != std::min<std::size_t>(range->length, 64) ||
      range->file->ReadAt(at, found.data(), found.size()) != found.size() || found != prefix.bytes())
    return false;
  return true;
}

// Flate data inflated as it is read, up to its first damage (as zlib's own readers stop: what
// came out before it, and zlib's reason, a wrong checksum included), which is noted when met.
// The compressed data is held whole, or read from the file in pieces.
class FlateSource final : public StmSource {
 public:
  FlateSource(std::string compressed, QPDF* owner, std::string name)
      : compressed_(std::move(compressed)), owner_(owner), name_(std::move(name)) {
    ready_ = inflateInit(&z_) == Z_OK;
  }
  FlateSource(FileRange range, QPDF* owner, std::string name)
      : range_(std::move(range)), owner_(owner), name_(std::move(name)) {
    ready_ = inflateInit(&z_) == Z_OK;
  }
  ~FlateSource() override {
    if (ready_) inflateEnd(&z_);
  }
  FlateSource(const FlateSource&) = delete;
  FlateSource& operator=(const FlateSource&) = delete;

  // Appends up to limit more bytes to out; false once the data has ended.
  bool Inflate(std::string* out, std::size_t limit) {
    if (!ready_ || ended_) return false;
    const std::size_t before = out->size();
    unsigned char chunk[16384];
    while (out->size() - before < limit) {
      if (z_.avail_in == 0) Refill();
      z_.next_out = chunk;
      z_.avail_out = static_cast<uInt>(std::min(sizeof chunk, limit - (out->size() - before)));
      const uInt room = z_.avail_out;
      const int rc = inflate(&z_, Z_NO_FLUSH);
      const std::size_t got = room - z_.avail_out;
      out->append(reinterpret_cast<const char*>(chunk), got);
      produced_ += got;
      if (rc == Z_STREAM_END) {
        ended_ = true;
        break;
      }
      if (rc != Z_OK) {
        reason_ = z_.msg ? z_.msg : rc == Z_BUF_ERROR ? "data cut short" : "damaged data";
        ended_ = true;
        break;
      }
    }
    return out->size() > before || !ended_;
  }
  bool Pull(std::string* out) override {
    if (produced_ >= kMaxStreamedBytes) {
      if (!told_) {
        told_ = true;
        Note(owner_, name_, -1, "decoded data beyond " + std::to_string(kMaxStreamedBytes) + " bytes is left out");
      }
      return false;
    }
    const bool more = Inflate(out, std::min(kInflateChunk, kMaxStreamedBytes - produced_));
    if (ended_ && !reason_.empty() && !told_) {
      told_ = true;
      Note(owner_, name_, -1,
           "Flate data damaged (" + reason_ + "); read up to the damage, " + std::to_string(produced_) + " bytes");
    }
    return more;
  }
  bool ended() const { return ended_; }
  const std::string& reason() const { return reason_; }

 private:
  // Gives zlib the next compressed bytes; false when none are left.
  bool Refill() {
    if (range_.file) {
      if (consumed_ >= range_.length) return false;
      piece_.resize(std::min(kCompressedPiece, range_.length - consumed_));
      const std::size_t n =
          range_.file->ReadAt(range_.at + static_cast<qpdf_offset_t>(consumed_), piece_.data(), piece_.size());
      if (n == 0) {
        consumed_ = range_.length;  // the file ends earlier than it did at opening
        return false;
      }
      consumed_ += n;
      z_.next_in = reinterpret_cast<Bytef*>(piece_.data());
      z_.avail_in = static_cast<uInt>(n);
      return true;
    }
    if (consumed_ >= compressed_.size()) return false;
    const std::size_t n = std::min<std::size_t>(compressed_.size() - consumed_, UINT_MAX);
    z_.next_in = reinterpret_cast<Bytef*>(compressed_.data() + consumed_);
    z_.avail_in = static_cast<uInt>(n);
    consumed_ += n;
    return true;
  }

  std::string compressed_;
  FileRange range_;
  std::string piece_;
  std::size_t consumed_ = 0;  // compressed bytes given to zlib
  QPDF* owner_;
  std::string name_;
  z_stream z_{};
  bool ready_ = false, ended_ = false, told_ = false;
  std::size_t produced_ = 0;
  std::string reason_;
};

// The row layout of Flate data under a PNG predictor (/Predictor 10 to 15), as qpdf undoes it:
// each row one tag byte and the row's bytes; false for other parameters (no predictor, the
// TIFF predictor, values qpdf would not take), which are decoded whole by qpdf instead.
struct PngRows {
  std::size_t rowBytes = 0, pixelBytes = 0;
};
bool PngPredicted(QPDFObjectHandle dict, PngRows* rows) {
  QPDFObjectHandle filter = dict.getKey("/Filter");
  if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
  if (!filter.isName() || (filter.getName() != "/FlateDecode" && filter.getName() != "/Fl")) return false;
  QPDFObjectHandle parms = dict.getKey("/DecodeParms");
  if (parms.isArray() && parms.getArrayNItems() == 1) parms = parms.getArrayItem(0);
  if (!parms.isDictionary()) return false;
  QPDFObjectHandle predictor = parms.getKey("/Predictor");
  if (!predictor.isInteger() || predictor.getIntValue() < 10 || predictor.getIntValue() > 15) return false;
  // Columns, Colors and BitsPerComponent: absent (1, 1, 8) or a positive integer in bounds.
  auto value = [&](const char* key, long long absent, long long* out) {
    QPDFObjectHandle v = parms.getKey(key);
    if (v.isNull()) return *out = absent, true;
    if (!v.isInteger() || v.getIntValue() < 1 || v.getIntValue() > (1 << 24)) return false;
    return *out = v.getIntValue(), true;
  };
  long long columns = 0, colors = 0, bits = 0;
  if (!value("/Columns", 1, &columns) || !value("/Colors", 1, &colors) || !value("/BitsPerComponent", 8, &bits))
    return false;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16) return false;
  if (colors > 256) return false;
  const long long rowBytes = (columns * colors * bits + 7) / 8;
  if (rowBytes > (1 << 26)) return false;
  rows->rowBytes = static_cast<std::size_t>(rowBytes);
  rows->pixelBytes = static_cast<std::size_t>((colors * bits + 7) / 8);
  return true;
}

// Flate data under a PNG predictor, inflated and undone row by row as it is read, so that only a
// row and the data of one read are held. The rows come out as qpdf gives them: an unknown tag
// leaves its row as it is, the row above the first is zeros, and a last row cut short is filled
// with zeros when the data ends cleanly (data that breaks ends with the last whole row, as
// qpdf's decoding stops there).
class PngRowSource final : public StmSource {
 public:
  PngRowSource(std::unique_ptr<FlateSource> flate, PngRows rows)
      : flate_(std::move(flate)), rows_(rows), row_(rows.rowBytes + 1, 0), above_(rows.rowBytes + 1, 0) {}
  bool Pull(std::string* out) override {
    const std::size_t before = out->size();
    while (out->size() == before && !done_) {
      pending_.erase(0, used_);
      used_ = 0;
      const bool more = flate_->Pull(&pending_);
      while (pending_.size() - used_ > 0) {
        const std::size_t n = std::min(pending_.size() - used_, row_.size() - filled_);
        std::memcpy(&row_[filled_], pending_.data() + used_, n);
        used_ += n;
        filled_ += n;
        if (filled_ == row_.size()) Emit(out);
      }
      if (!more) {
        done_ = true;
        if (filled_ > 0 && flate_->reason().empty()) Emit(out);
      }
    }
    return out->size() > before;
  }
  // Whether the Flate data broke (rather than ended).
  bool damaged() const { return !flate_->reason().empty(); }

 private:
  void Emit(std::string* out) {
    unsigned char* b = &row_[1];
    const unsigned char* up = &above_[1];
    const std::size_t n = rows_.rowBytes, bpp = rows_.pixelBytes;
    switch (row_[0]) {
      case 1:
        for (std::size_t i = bpp; i < n; ++i) b[i] = static_cast<unsigned char>(b[i] + b[i - bpp]);
        break;
      case 2:
        for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<unsigned char>(b[i] + up[i]);
        break;
      case 3:
        for (std::size_t i = 0; i < n; ++i)
          b[i] = static_cast<unsigned char>(b[i] + ((i >= bpp ? b[i - bpp] : 0) + up[i]) / 2);
        break;
      case 4:
        for (std::size_t i = 0; i < n; ++i) {
          const int a = i >= bpp ? b[i - bpp] : 0, c = i >= bpp ? up[i - bpp] : 0, p = a + up[i] - c;
          const int pa = std::abs(p - a), pb = std::abs(p - up[i]), pc = std::abs(p - c);
          b[i] = static_cast<unsigned char>(b[i] + (pa <= pb && pa <= pc ? a : pb <= pc ? up[i] : c));
        }
        break;
      default:  // 0, and tags qpdf does not know: the row as it is
        break;
    }
    out->append(reinterpret_cast<const char*>(b), n);
    row_.swap(above_);
    std::fill(row_.begin(), row_.end(), 0);
    filled_ = 0;
  }

  std::unique_ptr<FlateSource> flate_;
  PngRows rows_;
  std::vector<unsigned char> row_, above_;  // the row being filled and the row above it
  std::size_t filled_ = 0;                  // bytes of row_ filled, its tag included
  std::string pending_;                     // inflated bytes not yet taken into rows
  std::size_t used_ = 0;                    // of pending_
  bool done_ = false;
};

// The Flate data of a stream: read from its file in pieces where it lies there unencrypted, so
// that compressed data is never held whole (and is not bounded by the decode limit, which bounds
// what it decodes to); else held whole as qpdf gives it, within the decode limit.
std::unique_ptr<FlateSource> OpenFlate(PDDocRec* doc, QPDFObjectHandle& h) {
  FileRange range;
  if (RawFileRange(doc, h, &range))
    return std::make_unique<FlateSource>(std::move(range), h.getOwningQPDF(), ObjectName(h));
  BoundedSink sink;
  bool filtered = false;
  PipeBounded(h, sink, &filtered, qpdf_dl_none);
  return std::make_unique<FlateSource>(sink.take(), h.getOwningQPDF(), ObjectName(h));
}

}  // namespace

namespace {
// Flate alone is inflated here: qpdf's decoder passes a wrong checksum in silence, and damaged
// data is read up to the byte where it breaks, as the other readers read it. The bytes go to
// out, or are only counted when out is null (none of them held); their number, within the
// decode limit. Damage is noted as it is met.
std::size_t InflateWhole(CosObj stream, QPDFObjectHandle& h, std::string* out) {
  std::unique_ptr<FlateSource> source = OpenFlate(stream.doc, h);
  const std::size_t cap = DecodeLimit() < SIZE_MAX ? DecodeLimit() + 1 : DecodeLimit();
  std::size_t n = 0;
  if (out) {
    source->Inflate(out, cap);
    n = out->size();
  } else {
    std::string chunk;
    while (n < cap) {
      chunk.clear();
      if (!source->Inflate(&chunk, std::min(cap - n, kHeldDecodedBytes))) break;
      n += chunk.size();
    }
  }
  if (n > DecodeLimit()) Raise(ErrorCode(kSysFilter, kErrTooLarge));
  const std::string reason = source->reason();
  if (reason.empty()) return n;
  QPDF* owner = h.getOwningQPDF();
  if (n == 0) {
    Note(owner, ObjectName(h), -1, "Flate data damaged (" + reason + "); the stream is left out");
    Raise(ErrorCode(kSysFilter, kErrFilter));
  }
  Note(owner, ObjectName(h), -1,
       "Flate data damaged (" + reason + "); read up to the damage, " + std::to_string(n) + " bytes");
  return n;
}
}  // namespace

std::string StreamBytes(CosObj stream, ASInt32 mode) {
  RequireType(stream, CosStream);
  QPDFObjectHandle h = H(stream);
  const bool decode = mode == cosOpenFiltered;
  if (decode) {
    RegisterFilters();
    CheckFilters(h.getDict());
  }
  QPDFObjectHandle filter = h.getDict().getKey("/Filter");
  const bool jpx = decode && ((filter.isName() && filter.getName() == "/JPXDecode") ||
                              (filter.isArray() && filter.getArrayNItems() == 1 && filter.getArrayItem(0).isName() &&
                               filter.getArrayItem(0).getName() == "/JPXDecode"));
  BoundedSink sink;
  bool filtered = false;
  if (jpx) {
    PipeBounded(h, sink, &filtered, qpdf_dl_none);
    return DecodeJPX(sink.take());
  }
  QPDF* owner = h.getOwningQPDF();
  if (decode && owner && HasFilter(filter, "/DCTDecode", "/DCT")) {
    // JPEG data is read as stored (decrypted), then decoded from memory apart:
    // qpdf's JPEG decoder failing on damaged data inside its AES decryption corrupts the
    // decryption's state, and its failure on data held in memory (an inline image's) leaves
    // qpdf as an exception. Bytes before the JPEG's start marker (a second white-space byte
    // after an inline image's ID, a stray byte) are skipped, as other readers skip them.
    PipeBounded(h, sink, &filtered, qpdf_dl_none);
    std::string data = sink.take();
    const bool alone = filter.isName() || (filter.isArray() && filter.getArrayNItems() == 1);
    if (alone && data.compare(0, 2, "\xFF\xD8") != 0) {
      const std::size_t soi = data.find("\xFF\xD8\xFF");
      if (soi != std::string::npos) data.erase(0, soi);
    }
    QPDFObjectHandle plain = QPDFObjectHandle::newStream(owner, data);
    MadeObjects(stream.doc);
    QPDFObjectHandle dict = plain.getDict();
    for (const char* key : {"/Filter", "/DecodeParms", "/DP"})
      if (h.getDict().hasKey(key)) dict.replaceKey(key, h.getDict().getKey(key));
    BoundedSink out;
    bool done = false;
    bool ok = false;
    try {
      ok = PipeBounded(plain, out, &done, qpdf_dl_all);
    } catch (const Error&) {
      owner->replaceObject(plain.getObjGen(), QPDFObjectHandle::newNull());
      throw;
    } catch (const std::exception&) {
      ok = false;  // the JPEG decoder's own refusal
    }
    owner->replaceObject(plain.getObjGen(), QPDFObjectHandle::newNull());
    if (ok && done) return out.take();
    // Damaged data is read up to its damage, as far as the decoder came.
    std::string partial = out.take();
    if (!partial.empty()) {
      Note(owner, ObjectName(h), -1,
           "its filters failed; read up to the damage, " + std::to_string(partial.size()) + " bytes");
      return partial;
    }
    Note(owner, ObjectName(h), -1, "stream data that its filters cannot decode is left out");
    Raise(ErrorCode(kSysFilter, kErrFilter));
  }
  if (decode && PlainFlate(h.getDict())) {
    std::string out;
    InflateWhole(stream, h, &out);
    return out;
  }
  const bool ok = PipeBounded(h, sink, &filtered, decode ? qpdf_dl_all : qpdf_dl_none);
  if (decode && (!ok || !filtered)) {
    // Damaged data is read up to its damage, as the other readers read it: as far as qpdf's
    // decoding came.
    const std::string reason = "its filters failed";
    std::string partial;
    if (!ok) partial = sink.take();
    if (!partial.empty()) {
      Note(owner, ObjectName(h), -1, reason + "; read up to the damage, " + std::to_string(partial.size()) + " bytes");
      return partial;
    }
  }
  if (!ok || (decode && !filtered && !h.getDict().getKey("/Filter").isNull())) {
    Note(owner, ObjectName(h), -1, "stream data that its filters cannot decode is left out");
    // Fax data that the fax decoder refuses has its own code.
    const std::string f = filter.isName() ? filter.getName() : filter.isArray() ? filter.unparse() : "";
    const bool fax = f.find("/CCITTFaxDecode") != std::string::npos || f.find("/CCF") != std::string::npos;
    Raise(ErrorCode(kSysFilter, fax ? kErrCCITT : kErrFilter));
  }
  return sink.take();
}

}  // namespace pdfl

CosType CosObjGetType(CosObj obj) {
  PDFL_TRY
  QPDFObjectHandle h = H(obj);
  if (!h.isInitialized()) return CosNull;
  switch (h.getTypeCode()) {
    case ::ot_integer:
      return CosInteger;
    case ::ot_real:
      return CosFixed;
    case ::ot_boolean:
      return CosBoolean;
    case ::ot_name:
      return CosName;
    case ::ot_string:
      return CosString;
    case ::ot_dictionary:
      return CosDict;
    case ::ot_array:
      return CosArray;
    case ::ot_stream:
      return CosStream;
    case ::ot_null:
    case ::ot_uninitialized:
    case ::ot_destroyed:
      return CosNull;
    default:
      // operators, inline images and reserved objects never appear as Cos values.
      Raise(ErrorCode(kSysCos, kErrBadObject));
  }
  PDFL_CATCH
}

bool CosObjEqual(CosObj a, CosObj b) {
  PDFL_TRY
  if (!H(a).isInitialized() || !H(b).isInitialized()) return H(a).isInitialized() == H(b).isInitialized();
  if (H(a).isIndirect() || H(b).isIndirect()) return a.doc == b.doc && H(a).getObjGen() == H(b).getObjGen();
  if (H(a).isSameObjectAs(H(b))) return true;
  // Two direct objects are equal when they have the same type and value.
  const CosType t = CosObjGetType(a);
  if (t != CosObjGetType(b)) return false;
  switch (t) {
    case CosNull:
      return true;
    case CosInteger:
      return H(a).getIntValue() == H(b).getIntValue();
    case CosFixed:
      return H(a).getNumericValue() == H(b).getNumericValue();
    case CosBoolean:
      return H(a).getBoolValue() == H(b).getBoolValue();
    case CosName:
      return H(a).getName() == H(b).getName();
    case CosString:
      return H(a).getStringValue() == H(b).getStringValue();
    default:
      return false;
  }
  PDFL_CATCH
}

bool CosObjIsIndirect(CosObj obj) { return H(obj).isInitialized() && H(obj).isIndirect(); }
CosID CosObjGetID(CosObj obj) { return CosObjIsIndirect(obj) ? static_cast<CosID>(H(obj).getObjectID()) : 0; }
CosGeneration CosObjGetGeneration(CosObj obj) {
  return CosObjIsIndirect(obj) ? static_cast<CosGeneration>(H(obj).getGeneration()) : 0;
}
CosDoc CosObjGetDoc(CosObj obj) { return obj.doc; }
CosObj CosNewNull() { return Wrap(QPDFObjectHandle::newNull(), nullptr); }
bool CosObjIsNull(CosObj obj) { return CosObjGetType(obj) == CosNull; }
bool CosObjIsTrue(CosObj obj) {
  const CosType t = CosObjGetType(obj);
  return t != CosNull && !(t == CosBoolean && !H(obj).getBoolValue());
}

bool CosObjEnum(CosObj obj, CosObjEnumProc proc, void* clientData) {
  PDFL_TRY
  const CosType t = CosObjGetType(obj);
  if (t == CosArray) {
    for (QPDFObjectHandle e : H(obj).getArrayAsVector())
      if (!proc(CosNewNull(), Wrap(e, obj.doc), clientData)) return false;
    return true;
  }
  if (t != CosDict && t != CosStream) Raise(ErrorCode(kSysCos, kErrBadObject));
  QPDFObjectHandle dict = t == CosStream ? H(obj).getDict() : H(obj);
  for (const std::string& key : dict.getKeys()) {
    QPDFObjectHandle value = dict.getKey(key);
    if (value.isNull()) continue;  // an entry whose value is null is no entry
    if (!proc(Wrap(QPDFObjectHandle::newName(key), obj.doc), Wrap(value, obj.doc), clientData)) return false;
  }
  return true;
  PDFL_CATCH
}

ASInt32 CosIntegerValue(CosObj obj) {
  PDFL_TRY
  const CosType t = CosObjGetType(obj);
  double v;
  if (t == CosInteger) {
    const long long i = H(obj).getIntValue();
    return static_cast<ASInt32>(std::clamp<long long>(i, INT32_MIN, INT32_MAX));
  } else if (t == CosFixed) {
    v = std::trunc(H(obj).getNumericValue());
  } else {
    Raise(ErrorCode(kSysCos, kErrBadObject));
  }
  if (std::isnan(v)) return 0;
  return static_cast<ASInt32>(std::clamp(v, double(INT32_MIN), double(INT32_MAX)));
  PDFL_CATCH
}

bool CosBooleanValue(CosObj obj) {
  RequireType(obj, CosBoolean);
  return H(obj).getBoolValue();
}

double CosFloatValue(CosObj obj) {
  PDFL_TRY
  const CosType t = CosObjGetType(obj);
  if (t != CosInteger && t != CosFixed) Raise(ErrorCode(kSysCos, kErrBadObject));
  return H(obj).getNumericValue();
  PDFL_CATCH
}
ASFixed CosFixedValue(CosObj obj) { return ASFloatToFixed(CosFloatValue(obj)); }

ASAtom CosNameValue(CosObj obj) {
  RequireType(obj, CosName);
  return ASAtomFromString(H(obj).getName().c_str() + 1);
}

const char* CosStringValue(CosObj obj, ASInt32* length) {
  RequireType(obj, CosString);
  // qpdf hands the bytes out by value; keep them alive with the object by storing them in a
  // per-thread ring long enough for the usual "value then use" pattern of the callers.
  thread_local std::string ring[16];
  thread_local unsigned next = 0;
  std::string& slot = ring[next++ % 16];
  slot = H(obj).getStringValue();
  if (slot.size() > INT32_MAX) Raise(ErrorCode(kSysCos, kErrTooLarge));
  if (length) *length = static_cast<ASInt32>(slot.size());
  return slot.data();
}

char* CosCopyStringValue(CosObj obj, ASInt32* length) {
  RequireType(obj, CosString);
  const std::string s = H(obj).getStringValue();
  if (s.size() > INT32_MAX - 1) Raise(ErrorCode(kSysCos, kErrTooLarge));
  char* out = static_cast<char*>(ASmalloc(s.size() + 1));
  if (!out) Raise(ErrorCode(kSysGeneral, kErrNoMemory));
  std::memcpy(out, s.data(), s.size());
  out[s.size()] = '\0';
  if (length) *length = static_cast<ASInt32>(s.size());
  return out;
}

namespace {
QPDFObjectHandle DictOf(CosObj obj) {
  const CosType t = CosObjGetType(obj);
  if (t == CosStream) return H(obj).getDict();
  if (t != CosDict) Raise(ErrorCode(kSysCos, kErrBadObject));
  return H(obj);
}
}  // namespace

CosObj CosDictGetKeyString(CosObj dict, const char* key) {
  PDFL_TRY
  return Wrap(DictOf(dict).getKey(std::string("/") + (key ? key : "")), dict.doc);
  PDFL_CATCH
}
bool CosDictKnownKeyString(CosObj dict, const char* key) { return !CosObjIsNull(CosDictGetKeyString(dict, key)); }
CosObj CosDictGet(CosObj dict, ASAtom key) { return CosDictGetKeyString(dict, ASAtomGetString(key)); }
bool CosDictKnown(CosObj dict, ASAtom key) { return CosDictKnownKeyString(dict, ASAtomGetString(key)); }

CosObj CosArrayGet(CosObj array, ASInt32 index) {
  PDFL_TRY
  RequireType(array, CosArray);
  if (index < 0 || index >= H(array).getArrayNItems()) return CosNewNull();
  return Wrap(H(array).getArrayItem(index), array.doc);
  PDFL_CATCH
}
ASInt32 CosArrayLength(CosObj array) {
  PDFL_TRY
  RequireType(array, CosArray);
  return H(array).getArrayNItems();
  PDFL_CATCH
}

CosObj CosStreamDict(CosObj stream) {
  PDFL_TRY
  RequireType(stream, CosStream);
  return Wrap(H(stream).getDict(), stream.doc);
  PDFL_CATCH
}

ASInt32 CosStreamLength(CosObj stream) {
  PDFL_TRY
  RequireType(stream, CosStream);
  const auto key = std::make_pair(H(stream).getObjectID(), H(stream).getGeneration());
  if (stream.doc && stream.doc->parsed && H(stream).isIndirect()) {
    if (auto it = DecodedLengths(stream.doc).find(key); it != DecodedLengths(stream.doc).end()) return it->second;
  }
  // Flate data alone is counted as it is inflated, without holding it; other data is decoded.
  QPDFObjectHandle h = H(stream);
  RegisterFilters();
  CheckFilters(h.getDict());
  const std::size_t n =
      PlainFlate(h.getDict()) ? InflateWhole(stream, h, nullptr) : StreamBytes(stream, cosOpenFiltered).size();
  if (n > INT32_MAX) Raise(ErrorCode(kSysFilter, kErrTooLarge));
  if (stream.doc && stream.doc->parsed && H(stream).isIndirect())
    DecodedLengths(stream.doc)[key] = static_cast<ASInt32>(n);
  return static_cast<ASInt32>(n);
  PDFL_CATCH
}

ASStm CosStreamOpenStm(CosObj stream, ASInt32 mode) {
  PDFL_TRY
  auto stm = std::make_unique<ASStmRec>();
  if (mode == cosOpenFiltered && CosObjGetType(stream) == CosStream) {
    QPDFObjectHandle h = H(stream);
    RegisterFilters();
    CheckFilters(h.getDict());
    if (PlainFlate(h.getDict())) {
      // Flate data is inflated here (see StreamBytes); beyond what is held at opening it is
      // inflated as it is read. Data that ends or breaks within that is given as StreamBytes
      // gives it.
      QPDF* owner = h.getOwningQPDF();
      std::unique_ptr<FlateSource> source = OpenFlate(stream.doc, h);
      // Under a decode limit below the streaming limit the data is held whole and refused beyond
      // the limit, as StreamBytes refuses it; else what lies beyond the held bytes is not held,
      // so the limit does not bound it.
      const std::size_t held = DecodeLimit() >= kStreamingLimit ? kHeldDecodedBytes : DecodeLimit();
      source->Inflate(&stm->data, held < SIZE_MAX ? held + 1 : held);
      if (stm->data.size() > DecodeLimit()) Raise(ErrorCode(kSysFilter, kErrTooLarge));
      if (!source->ended()) {
        stm->more = std::move(source);
        return stm.release();
      }
      if (!source->reason().empty()) {
        if (stm->data.empty()) {
          Note(owner, ObjectName(h), -1, "Flate data damaged (" + source->reason() + "); the stream is left out");
          Raise(ErrorCode(kSysFilter, kErrFilter));
        }
        Note(owner, ObjectName(h), -1,
             "Flate data damaged (" + source->reason() + "); read up to the damage, " +
                 std::to_string(stm->data.size()) + " bytes");
      }
      if (stream.doc && stream.doc->parsed && h.isIndirect() && stm->data.size() <= INT32_MAX)
        DecodedLengths(stream.doc)[{h.getObjectID(), h.getGeneration()}] = static_cast<ASInt32>(stm->data.size());
      return stm.release();
    }
    PngRows rows;
    if (DecodeLimit() >= kStreamingLimit && PngPredicted(h.getDict(), &rows)) {
      // Flate data under a PNG predictor (as Ghostscript writes images) is undone row by row as
      // it is read, so that a large image is never whole in memory either. Data that breaks
      // before its first row is left out with the error its whole decoding gives.
      auto source = std::make_unique<PngRowSource>(OpenFlate(stream.doc, h), rows);
      if (!source->Pull(&stm->data) && source->damaged()) {
        Note(h.getOwningQPDF(), ObjectName(h), -1, "stream data that its filters cannot decode is left out");
        Raise(ErrorCode(kSysFilter, kErrFilter));
      }
      stm->more = std::move(source);
      return stm.release();
    }
  }
  stm->data = StreamBytes(stream, mode);
  if (mode == cosOpenFiltered && stream.doc && stream.doc->parsed && H(stream).isIndirect() &&
      stm->data.size() <= INT32_MAX)
    DecodedLengths(stream.doc)[{H(stream).getObjectID(), H(stream).getGeneration()}] =
        static_cast<ASInt32>(stm->data.size());
  return stm.release();
  PDFL_CATCH
}

CosObj CosDocGetRoot(CosDoc doc) {
  PDFL_TRY
  if (!doc || !doc->opened) Raise(ErrorCode(kSysDoc, kErrBadArgument));
  return Wrap(doc->qpdf->getRoot(), doc);
  PDFL_CATCH
}
CosObj CosDocGetObjByID(CosDoc doc, CosID id, CosGeneration generation) {
  PDFL_TRY
  if (!doc || !doc->opened || id == 0 || id > INT32_MAX || generation > 65535) return CosNewNull();
  return Wrap(doc->qpdf->getObjectByID(static_cast<int>(id), static_cast<int>(generation)), doc);
  PDFL_CATCH
}

CosObj CosDocGetTrailer(CosDoc doc) {
  PDFL_TRY
  if (!doc || !doc->opened) Raise(ErrorCode(kSysDoc, kErrBadArgument));
  return Wrap(doc->qpdf->getTrailer(), doc);
  PDFL_CATCH
}
