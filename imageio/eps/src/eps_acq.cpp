// The EPS producer factory, the pixel transfers and their decoder chains.
#include <eps/eps_acq.h>
#include <eps/eps_region.h>
#include <eps/eps_vorn.h>

#include <ioglue/iog_classes.h>
#include <iobase/iob_buffer.h>
#include <iobase/iob_image_ticket.h>
#include <iobase/iob_typedefs.h>
#include <reuse/lwq_messages.h>

#include <eps/eps_inkpreview.h>
#include <odl/decoders.h>
#include <psd/psd_file.h>

#include <QXTypes/qx_tarray.h>

#include <algorithm>
#include <cstring>
#include <new>

QX_IMPLEMENT_CLASS(EPS_TFactory, ACQ_TFactory, &EPS_TFactory::InitialiseClass)
QX_IMPLEMENT_CLASS(EPS_TPixelDataTransfer, ACQ_TPixelDataTransfer, nullptr)
QX_IMPLEMENT_CLASS(EPS_TPixelDataTransfer_Pixel, ACQ_TPixelDataTransfer, nullptr)
QX_IMPLEMENT_CLASS(EPS_TPixelDataTransfer_Ascii85, ACQ_TPixelDataTransfer, nullptr)
QX_IMPLEMENT_CLASS(EPS_TPixelDataTransfer_Flate, ACQ_TPixelDataTransfer, nullptr)
QX_IMPLEMENT_CLASS(EPS_TPixelDataTransfer_LZW, ACQ_TPixelDataTransfer, nullptr)
QX_IMPLEMENT_CLASS(EPS_TPixelDataTransfer_PackBits, ACQ_TPixelDataTransfer, nullptr)
QX_IMPLEMENT_CLASS(EPS_TPixelDataTransfer_Jpeg, ACQ_TPixelDataTransfer, nullptr)
QX_IMPLEMENT_CLASS(EPS_TPixelDataTransfer_CCITT, ACQ_TPixelDataTransfer, nullptr)

namespace {

constexpr QX_TUInt32 kMask = ACQ_kTraceMask;
constexpr long kChunk = 65536;
// A decoder that neither consumes nor produces this many times in a row is stuck: the data end
// in an error instead of a loop.
constexpr int kMaxIdleCalls = 4;
// A Photoshop resource block larger than this is not read (its length comes from the file).
constexpr std::uint64_t kMaxResource = 64u * 1048576u;
// The source window over the image data, and the work buffer of the decoders.
constexpr std::size_t kWindow = 1048576;
constexpr std::size_t kWorkBuffer = 0x50000;

const QX_TAny* Find(const IOB_TImageTicket& t, const char* key) {
  return t.ExtendedInfoDict ? t.ExtendedInfoDict->Find(QX_TString(key)) : nullptr;
}
QX_TInt64 IntOr(const IOB_TImageTicket& t, const char* key, QX_TInt64 fallback) {
  const QX_TAny* v = Find(t, key);
  return v ? ACQ_IntegerOf(*v) : fallback;
}
const QX_TArray* ArrayOf(const IOB_TImageTicket& t, const char* key) {
  const QX_TAny* v = Find(t, key);
  return v ? static_cast<const QX_TArray*>(v->DynamicCast("QX_TArray")) : nullptr;
}
std::vector<std::string> TextsOf(const QX_TArray& a) {
  std::vector<std::string> out;
  for (int i = a.GetLowerBound(); i < a.GetLowerBound() + a.GetCount(); ++i) {
    const unsigned char* s = a[i].GetUTF8Text();
    out.emplace_back(s ? reinterpret_cast<const char*>(s) : "");
  }
  return out;
}
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
std::string TextOf(const IOB_TImageTicket& t, const char* key) {
  const QX_TAny* v = Find(t, key);
  const QX_TString* s = v ? static_cast<const QX_TString*>(v->DynamicCast("QX_TString")) : nullptr;
  return s ? std::string(s->ToUTF8()) : std::string();
}

// ---- Stages ---------------------------------------------------------------------------------

class FileSource : public EPS_TSource {
 public:
  FileSource(const std::string& path, std::uint64_t offset, std::uint64_t length) : in(path, std::ios::binary) {
    if (!in) IOG_RAISE(EPS_EAcqInvalidData(QX_TString("The image file cannot be opened.")));
    in.seekg(0, std::ios::end);
    const std::uint64_t size = static_cast<std::uint64_t>(in.tellg());
    if (offset > size) IOG_RAISE(EPS_EAcqInvalidData(QX_TString("The image data start after the end of the file.")));
    left = length && length <= size - offset ? length : size - offset;
    in.seekg(static_cast<std::streamoff>(offset));
  }
  long Read(std::uint8_t* out, long capacity) override {
    const long n = static_cast<long>(std::min<std::uint64_t>(left, static_cast<std::uint64_t>(std::max(capacity, 0L))));
    if (n <= 0) return 0;
    in.read(reinterpret_cast<char*>(out), n);
    const long got = static_cast<long>(in.gcount());
    left -= static_cast<std::uint64_t>(got);
    if (got == 0) left = 0;
    return got;
  }

 private:
  std::ifstream in;
  std::uint64_t left = 0;
};

class MemorySource : public EPS_TSource {
 public:
  MemorySource(const std::uint8_t* b, std::size_t n) : bytes(b), left(n) {}
  long Read(std::uint8_t* out, long capacity) override {
    const std::size_t n = std::min<std::size_t>(left, static_cast<std::size_t>(std::max(capacity, 0L)));
    if (n) std::memcpy(out, bytes, n);
    bytes += n;
    left -= n;
    return static_cast<long>(n);
  }

 private:
  const std::uint8_t* bytes;
  std::size_t left;
};

int HexValue(std::uint8_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// ASCII hex: characters that are not hex digits are skipped; two digits make a byte.
class HexSource : public EPS_TSource {
 public:
  explicit HexSource(std::unique_ptr<EPS_TSource> i) : inner(std::move(i)), buf(kChunk) {}
  long Read(std::uint8_t* out, long capacity) override {
    long n = 0;
    while (n < capacity) {
      if (pos == have) {
        have = inner->Read(buf.data(), kChunk);
        pos = 0;
        if (have == kStarved) {
          have = 0;
          return n ? n : kStarved;
        }
        if (have <= 0) {
          have = 0;
          break;
        }
      }
      const int v = HexValue(buf[static_cast<std::size_t>(pos++)]);
      if (v < 0) continue;
      if (high < 0) {
        high = v;
      } else {
        out[n++] = static_cast<std::uint8_t>(high << 4 | v);
        high = -1;
      }
    }
    return n;
  }

 private:
  std::unique_ptr<EPS_TSource> inner;
  std::vector<std::uint8_t> buf;
  long pos = 0, have = 0;
  int high = -1;
};

// The stream decoders share one shape: Decode(in, count, out, capacity) with Consumed /
// Produced / IsFinished / IsFailed.
struct Ops {
  long (*decode)(void*, const std::uint8_t*, long, std::uint8_t*, long);
  long (*consumed)(const void*);
  bool (*finished)(const void*);
  bool (*failed)(const void*);
  void (*free)(void*);
};

template <class D, long (*Dec)(D*, const std::uint8_t*, long, std::uint8_t*, long), long (*Con)(const D*),
          bool (*Fin)(const D*), bool (*Fai)(const D*), void (*Fre)(D*)>
Ops MakeOps() {
  return Ops{[](void* d, const std::uint8_t* i, long n, std::uint8_t* o, long c) {
               return Dec(static_cast<D*>(d), i, n, o, c);
             },
             [](const void* d) { return Con(static_cast<const D*>(d)); },
             [](const void* d) { return Fin(static_cast<const D*>(d)); },
             [](const void* d) { return Fai(static_cast<const D*>(d)); }, [](void* d) { Fre(static_cast<D*>(d)); }};
}

// The messages of decoders made without a transfer's controller go to the trace.
struct LogControl : odl::Control {
  void Message(const char* sender, const char*, int, int severity, const char* id, const char* text) override {
    LWQ_Trace(kMask, 16, "EPS decoder %s %d %s: %s\n", sender ? sender : "", severity, id ? id : "", text ? text : "");
  }
};
LogControl g_log;
odl::Control* Or(odl::Control* c) { return c ? c : &g_log; }

class DecoderSource : public EPS_TSource {
 public:
  DecoderSource(void* d, Ops o, std::unique_ptr<EPS_TSource> i, const char* failureText, void (*last)(void*) = nullptr)
      : decoder(d), ops(o), inner(std::move(i)), setLast(last), failure(failureText), buf(kChunk) {}
  ~DecoderSource() override { ops.free(decoder); }
  bool AtEnd() const override { return ops.finished(decoder); }
  long Read(std::uint8_t* out, long capacity) override {
    long n = 0;
    int idle = 0;
    while (n < capacity && !ops.finished(decoder)) {
      if (pos == have && !ended) {
        have = inner->Read(buf.data(), kChunk);
        pos = 0;
        if (have == kStarved) {
          have = 0;
          return n ? n : kStarved;
        }
        if (have <= 0) {
          have = 0;
          ended = true;
          if (setLast) setLast(decoder);
        }
      }
      const long produced = ops.decode(decoder, buf.data() + pos, have - pos, out + n, capacity - n);
      const long consumed = std::clamp(ops.consumed(decoder), 0L, have - pos);
      if (ops.failed(decoder)) IOG_RAISE(EPS_EAcqErrorInCompressLibrary(QX_TString(failure)));
      pos += consumed;
      n += std::clamp(produced, 0L, capacity - n);
      if (produced > 0 || consumed > 0) {
        idle = 0;
        continue;
      }
      // Nothing moved: more input may help; without any, the data have ended.
      if (pos == have && !ended) continue;
      if (!ended && TopUp()) continue;
      if (starved) {
        starved = false;
        return n ? n : kStarved;
      }
      if (ended || ++idle >= kMaxIdleCalls) break;
    }
    return n;
  }

 private:
  // A decoder may need more bytes than are left unread (a code table that spans two reads):
  // the rest moves to the front and more input follows it. False when no byte was added.
  bool TopUp() {
    if (pos > 0) {
      std::memmove(buf.data(), buf.data() + pos, static_cast<std::size_t>(have - pos));
      have -= pos;
      pos = 0;
    }
    if (have >= kChunk) return false;
    const long got = inner->Read(buf.data() + have, kChunk - have);
    if (got == kStarved) {
      starved = true;  // the rest waits for the next window
      return false;
    }
    if (got <= 0) {
      ended = true;
      if (setLast) setLast(decoder);
      return true;  // the decoder is asked once more, now knowing the input has ended
    }
    have += got;
    return true;
  }

  void* decoder;
  Ops ops;
  std::unique_ptr<EPS_TSource> inner;
  void (*setLast)(void*);
  const char* failure;  // the message of the exception a decoding error raises
  std::vector<std::uint8_t> buf;
  long pos = 0, have = 0;
  bool ended = false, starved = false;
};

// CCITT fax: transitions turned into packed rows.
class CCITTSource : public EPS_TSource {
 public:
  CCITTSource(std::unique_ptr<EPS_TSource> i, int k, long cols, long rows, bool eol, bool align, bool blackIs1,
              odl::Control* controller)
      : inner(std::move(i)), columns(cols), buf(kChunk) {
    ccitt = odl::CCITTD_New(k, cols, controller);
    if (!ccitt) IOG_RAISE(EPS_EAcqCannotInitializeCCITTObject());
    trans = odl::TRANSD_New(controller);
    if (!trans) {
      odl::CCITTD_Free(ccitt);
      IOG_RAISE(EPS_EAcqCannotInitializeTransObject());
    }
    odl::CCITTD_WriteOptRows(ccitt, rows);
    odl::CCITTD_SetEndOfLine(ccitt, eol);
    odl::CCITTD_SetByteAlign(ccitt, align);
    // The transitions decoder writes 1 bits for colour 0 (white): with BlackIs1 white is 0.
    odl::TRANSD_SetStartColour1(trans, blackIs1);
  }
  ~CCITTSource() override {
    odl::CCITTD_Free(ccitt);
    odl::TRANSD_Free(trans);
  }
  bool AtEnd() const override { return odl::TRANSD_IsFinished(trans); }
  long Read(std::uint8_t* out, long capacity) override {
    long n = 0;
    int idle = 0;
    while (n < capacity && !odl::TRANSD_IsFinished(trans)) {
      if (tpos == thave && !odl::CCITTD_IsFinished(ccitt)) {
        if (pos == have && !ended) {
          have = inner->Read(buf.data(), kChunk);
          pos = 0;
          if (have == kStarved) {
            have = 0;
            return n ? n : kStarved;
          }
          if (have <= 0) {
            have = 0;
            ended = true;
            odl::CCITTD_SetLastInput(ccitt, true);
          }
        }
        thave = odl::CCITTD_Decode(ccitt, buf.data() + pos, have - pos, tbuf, kT);
        tpos = 0;
        if (odl::CCITTD_IsFailed(ccitt))
          IOG_RAISE(EPS_EAcqErrorInCompressLibrary(QX_TString("Error in CCITT decode modul.")));
        pos += std::clamp(odl::CCITTD_Consumed(ccitt), 0L, have - pos);
        thave = std::clamp(thave, 0L, kT);
      }
      if (tpos == thave && odl::CCITTD_IsFinished(ccitt)) odl::TRANSD_SetLastInput(trans, true);
      const long produced = odl::TRANSD_Decode(trans, tbuf + tpos, thave - tpos, out + n, capacity - n);
      if (odl::TRANSD_IsFailed(trans))
        IOG_RAISE(EPS_EAcqErrorInCompressLibrary(QX_TString("Error in TRANS decode modul.")));
      const long consumed = std::clamp(odl::TRANSD_Consumed(trans), 0L, thave - tpos);
      tpos += consumed;
      n += std::clamp(produced, 0L, capacity - n);
      if (produced > 0 || consumed > 0) {
        idle = 0;
        continue;
      }
      if (++idle >= kMaxIdleCalls) break;
    }
    return n;
  }

 private:
  static constexpr long kT = 81920;  // 0x50000 bytes of transitions
  std::unique_ptr<EPS_TSource> inner;
  long columns;
  odl::CcittDecoder* ccitt = nullptr;
  odl::TransitionsDecoder* trans = nullptr;
  std::vector<std::uint8_t> buf;
  std::vector<std::uint32_t> tbufStore = std::vector<std::uint32_t>(kT);
  std::uint32_t* tbuf = tbufStore.data();
  long pos = 0, have = 0, tpos = 0, thave = 0;
  bool ended = false;
};

}  // namespace

// The first stage of a transfer's chain: the coded bytes of the window the conversion is given.
// When they are used up it answers the end of the data only for the window that holds the
// last of them, and otherwise kStarved: the rest follows in the next window.
class EPS_TWindowSource : public EPS_TSource {
 public:
  void Set(const std::uint8_t* b, long n, bool lastWindow) {
    bytes = b;
    left = std::max(n, 0L);
    taken = 0;
    last = lastWindow;
  }
  long Taken() const { return taken; }
  long Read(std::uint8_t* out, long capacity) override {
    const long n = std::min(left, std::max(capacity, 0L));
    if (n == 0) return left == 0 && !last ? kStarved : 0;
    std::memcpy(out, bytes, static_cast<std::size_t>(n));
    bytes += n;
    left -= n;
    taken += n;
    return n;
  }

 private:
  const std::uint8_t* bytes = nullptr;
  long left = 0, taken = 0;
  bool last = true;
};

std::unique_ptr<EPS_TSource> EPS_FileSource(const std::string& path, std::uint64_t offset, std::uint64_t length) {
  return std::make_unique<FileSource>(path, offset, length);
}
std::unique_ptr<EPS_TSource> EPS_MemorySource(const std::uint8_t* bytes, std::size_t size) {
  return std::make_unique<MemorySource>(bytes, size);
}
std::unique_ptr<EPS_TSource> EPS_HexSource(std::unique_ptr<EPS_TSource> inner) {
  return std::make_unique<HexSource>(std::move(inner));
}

std::unique_ptr<EPS_TSource> EPS_DecoderSource(const char* name, std::unique_ptr<EPS_TSource> inner,
                                               odl::Control* controller) {
  using namespace odl;
  controller = Or(controller);
  const std::string n = name;
  if (n == "ASCII85" || n == "ASCII85-DCT") {
    Ascii85Decoder* d = ASCII85D_New(controller);
    if (!d) IOG_RAISE(EPS_EAcqCannotInitializeAscii85Object());
    return std::make_unique<DecoderSource>(
        d,
        MakeOps<Ascii85Decoder, ASCII85D_Decode, ASCII85D_Consumed, ASCII85D_IsFinished, ASCII85D_IsFailed,
                ASCII85D_Free>(),
        std::move(inner), n == "ASCII85" ? "Error in Ascii85 decode modul." : "Error in ASCII85 decode modul.");
  }
  if (n == "Flate") {
    FlateDecoder* d = FLATED_New(controller);
    if (!d) IOG_RAISE(EPS_EAcqCannotInitializeFlateObject());
    return std::make_unique<DecoderSource>(
        d, MakeOps<FlateDecoder, FLATED_Decode, FLATED_Consumed, FLATED_IsFinished, FLATED_IsFailed, FLATED_Free>(),
        std::move(inner), "Error in Flate decode modul.");
  }
  if (n == "LZW") {
    LzwDecoder* d = LZWD_New(12, controller);
    if (!d) IOG_RAISE(EPS_EAcqCannotInitializeLZWObject());
    return std::make_unique<DecoderSource>(
        d, MakeOps<LzwDecoder, LZWD_Decode, LZWD_Consumed, LZWD_IsFinished, LZWD_IsFailed, LZWD_Free>(),
        std::move(inner), "Error in LZW decode modul.",
        [](void* x) { LZWD_SetLastInput(static_cast<LzwDecoder*>(x), true); });
  }
  if (n == "PackBits") {
    RunLengthDecoder* d = RLED_New(8, controller);
    if (!d) IOG_RAISE(EPS_EAcqCannotInitializeRLEObject());
    return std::make_unique<DecoderSource>(
        d, MakeOps<RunLengthDecoder, RLED_Decode, RLED_Consumed, RLED_IsFinished, RLED_IsFailed, RLED_Free>(),
        std::move(inner), "Error in RLE decode modul.");
  }
  if (n == "DCT") {
    DctDecoder* d = DCTD_New(controller);
    if (!d) IOG_RAISE(EPS_EAcqCannotInitializeJpegObject());
    return std::make_unique<DecoderSource>(
        d, MakeOps<DctDecoder, DCTD_Decode, DCTD_Consumed, DCTD_IsFinished, DCTD_IsFailed, DCTD_Free>(),
        std::move(inner), "Error in JPEG decode modul.");
  }
  IOG_RAISE(EPS_EAcqWrongImageCoding());
}

std::unique_ptr<EPS_TSource> EPS_CCITTSource(std::unique_ptr<EPS_TSource> inner, int k, long columns, long rows,
                                             bool endOfLine, bool byteAlign, bool blackIs1, odl::Control* controller) {
  return std::make_unique<CCITTSource>(std::move(inner), k, columns, rows, endOfLine, byteAlign, blackIs1,
                                       Or(controller));
}

void EPS_TCodecControl::Message(const char* sender, const char*, int, int severity, const char* id, const char* text) {
  ++count;
  LWQ_Trace(kMask, 16, "EPS decoder %s %d %s: %s\n", sender ? sender : "", severity, id ? id : "", text ? text : "");
}

// ---- Factory ----------------------------------------------------------------------------------

// The registry's factory: one of an empty ticket, which offers nothing and refuses every request.
EPS_TFactory::EPS_TFactory() = default;

EPS_TFactory::EPS_TFactory(const IOB_TImageTicket& given) : ACQ_TFactory(given, IOB_TImageTicket::kFullInfo) {
  LWQ_Trace(kMask, 4, "EPS_TFactory::EPS_TFactory(This = %p)\n", static_cast<void*>(this));
  pixeldataflags.number = 1;
  pixeldataflags.names.Append(QX_TAny(QX_TString()));
  pixeldataflags.compressions.Append(QX_TAny(QX_TInt32{ACQ_cNoCompress}));
  pixeldataflags.transfertypes.Append(QX_TAny(QX_TInt32{ACQ_cLineByLine}));
  const QX_TInt64 bitsPerPlane = IntOr(ticket, "BitsPerPlane", 0), nrPlanes = IntOr(ticket, "NrPlanes", 0),
                  coding = IntOr(ticket, "EPS.TypeCoding", 0), interleave = IntOr(ticket, "EPS.Interleave", 0);
  if (bitsPerPlane == 1 && nrPlanes > 1) {
    pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cLineInterleaved}));
  } else if (((coding == 4 || coding == 5) && nrPlanes > 1) || interleave == 1) {
    pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cPixelInterleaved}));
    pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cLineInterleaved}));
  } else {
    pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cLineInterleaved}));
    pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cPixelInterleaved}));
  }
  // A planar image: its planes line by line or one after another, and one plane on request.
  if (EPS_IsPlanarTicket(ticket)) {
    pixeldataflags.interleavings = QX_TList();
    pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cLineInterleaved}));
    pixeldataflags.interleavings.Append(QX_TAny(QX_TInt32{ACQ_cPlaneInterleaved}));
    pixeldataflags.canflags = 1;
  }
  // Line-work masks of the Photoshop paths, when the Photoshop module's line-work transfer is
  // there to deliver them.
  lwmaskflags.number = 0;
  const QX_TList masks = IOB_TicketList(ticket, "LWMasks");
  if (!masks.IsEmpty() && ACQ_HasLWMaskTransfer(QX_TString("PSD_TLWMaskTransfer"))) {
    lwmaskflags.number = masks.GetCount();
    const QX_TList names = IOB_TicketList(ticket, "LWMasks.Names");
    for (QX_TUInt32 i = 0; i < names.GetCount(); ++i) lwmaskflags.names.Append(names.GetAt(i));
    lwmaskflags.transfertypes.Append(QX_TAny(QX_TInt32{ACQ_cKnotByKnot}));
    const QX_TAny* clip = Find(ticket, "LWMasks.ClipID");
    lwmaskflags.clipid = clip ? static_cast<QX_TInt32>(ACQ_IntegerOf(*clip)) : -1;
  }
}

ACQ_TLWMaskTransfer* EPS_TFactory::LWMask(const ACQ_LWMaskRequest& request) {
  LWQ_Trace(kMask, 16, "EPS_TFactory::LWMask(This = %p)\n", static_cast<void*>(this));
  if (!ticket.IsTicketValid()) IOG_RAISE(ACQ_EProducerInvalidImageTicket());
  if (!ACQ_CheckLWMaskRequest(request, lwmaskflags)) IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters());
  return ACQ_CreateLWMaskTransfer(QX_TString("PSD_TLWMaskTransfer"), *this, request.index);
}

ACQ_TFactory* EPS_TFactory::Creator(const IOB_TImageTicket& ticket) { return new EPS_TFactory(ticket); }

bool EPS_TFactory::InitialiseClass() {
  LWQ_Trace(kMask, 4, "QX_Initialize of EPS_TFactory\n");
  ACQ_RegisterFactory(QX_TString("EPS_TFactory"), &EPS_TFactory::Creator);
  return true;
}

ACQ_TPixelDataTransfer* EPS_TFactory::PixelData(const ACQ_ProducerRequest& request) {
  if (!ticket.IsTicketValid()) IOG_RAISE(ACQ_EProducerInvalidImageTicket());
  if (!ACQ_CheckProducerRequest(request, pixeldataflags)) IOG_RAISE(ACQ_EProducerCannotSetRequestedParameters());
  const QX_TAny* codingKey = Find(ticket, "EPS.TypeCoding");
  if (!codingKey) IOG_RAISE(IOB_EImageTicketKeyNotFound(QX_TString("Missing key : \"EPS.TypeCoding\"")));
  const QX_TInt64 coding = ACQ_IntegerOf(*codingKey);
  const QX_TInt32 il = request.interleaving;
  // A planar image is tested before its coding: its planes lie in sections of their own, each
  // read through a pipe that decodes it, where a decoder over the whole image data would take
  // the sections for one coded stream of all planes.
  if (EPS_IsPlanarTicket(ticket)) {
    const QX_TAny* selection = request.parameters.Find(QX_TString("PlaneSelection"));
    if (il == ACQ_cPlaneInterleaved || selection)
      // The selection is a signed byte: a negative one (255 among them) selects no plane.
      return new EPS_TPixelDataTransfer_VornPlane(
          this, il, selection ? static_cast<QX_TInt32>(static_cast<std::int8_t>(ACQ_IntegerOf(*selection))) : -1);
    return new EPS_TPixelDataTransfer_Vorn(this, il);
  }
  // A transfer is positioned at the image data as it is made: a window, coding or decoder it
  // cannot have is refused here rather than at its first line.
  const auto positioned = [](EPS_TPixelDataTransfer* made) {
    std::unique_ptr<EPS_TPixelDataTransfer> transfer(made);
    transfer->Restart();
    return transfer.release();
  };
  if (coding == 4 || coding == 5) return positioned(new EPS_TPixelDataTransfer_Jpeg(this, il));
  if (coding == 3) return positioned(new EPS_TPixelDataTransfer_Ascii85(this, il));
  if (IntOr(ticket, "EPS.Interleave", 0) == 1) return positioned(new EPS_TPixelDataTransfer_Pixel(this, il));
  if (Find(ticket, "Compression")) {
    const std::string c = TextOf(ticket, "Compression");
    if (c == "PackBits") return positioned(new EPS_TPixelDataTransfer_PackBits(this, il));
    if (c == "Flate") return positioned(new EPS_TPixelDataTransfer_Flate(this, il));
    if (c == "LZW") return positioned(new EPS_TPixelDataTransfer_LZW(this, il));
    return positioned(new EPS_TPixelDataTransfer_CCITT(this, il));
  }
  return positioned(new EPS_TPixelDataTransfer(this, il));
}

// ---- Transfers ---------------------------------------------------------------------------------

EPS_TPixelDataTransfer::EPS_TPixelDataTransfer(ACQ_TFactory* myfactory, QX_TInt32 interleave)
    : ACQ_TPixelDataTransfer(myfactory) {
  LWQ_Trace(kMask, 4, "EPS_TPixelDataTransfer::EPS_TPixelDataTransfer(This = %p)\n", static_cast<void*>(this));
  const IOB_TImageTicket& t = myfactory->Ticket();
  const QX_TAny* data = Find(t, "ImageData");
  const QX_TAny* codingKey = Find(t, "EPS.TypeCoding");
  const IOB_TTag* tag = data ? static_cast<const IOB_TTag*>(data->DynamicCast("IOB_TTag")) : nullptr;
  if (!tag || !codingKey) IOG_RAISE(EPS_EAcqWrongImageType());
  offset = tag->Position();
  length = tag->Length();
  coding = static_cast<QX_TInt32>(ACQ_IntegerOf(*codingKey));
  compression = TextOf(t, "Compression");
  // The data offset is relative to the section an "embed" URL names (a plate inside a DCS
  // master), and the data never read past that section.
  const EPS_TFileRegion region = EPS_FileRegionOfURL(t.File);
  if (region.path.empty() || offset >= region.size)
    IOG_RAISE(EPS_EAcqInvalidData(QX_TString("The image data lie outside their file.")));
  path = region.path;
  if (length == 0 || length > region.size - offset) length = region.size - offset;
  offset += region.base;
  const QX_TInt64 b = IntOr(t, "BitsPerPlane", 8), n = IntOr(t, "NrPlanes", 1), p = IntOr(t, "EPS.NrPadPlanes", 0);
  if (b != 1 && b != 8) IOG_RAISE(EPS_EAcqInvalidNumberOfBitsPerPlane());
  if (n < 1 || n > 255 || p < 0 || p > 255 || t.NrRows == 0 || t.NrColumns == 0) IOG_RAISE(EPS_EAcqWrongImageType());
  bits = static_cast<QX_TUInt8>(b);
  planes = static_cast<QX_TUInt8>(n);
  pad = static_cast<QX_TUInt8>(p);
  lineBytes = (static_cast<std::size_t>(t.NrColumns) * bits + 7) / 8;
  // One source line must be addressable: the sizes come from the file.
  if (lineBytes > (std::size_t{1} << 28) / (planes + pad)) IOG_RAISE(EPS_EAcqNoMemory());
  inverted = Find(t, "EPS.Inverted") != nullptr;
  // Samples interleaved per pixel in the data (block size 1 with several inks).
  pixelSource = IntOr(t, "EPS.Interleave", 2) == 1;
  datainfo.index = 0;
  datainfo.transfertype = ACQ_cLineByLine;
  datainfo.units = t.MeasurementUnits;
  imageinfo = std::make_unique<ACQ_TImageInfo>();
  imageinfo->rows = t.NrRows;
  imageinfo->columns = t.NrColumns;
  imageinfo->vrealsize = t.VRealSize;
  imageinfo->hrealsize = t.HRealSize;
  imageinfo->transfers = t.NrRows;
  imageinfo->rotation = t.Rotation;
  channelencoding = static_cast<QX_TUInt32>(t.ChannelEncoding);
  const QX_TInt32 il = interleave == ACQ_cPixelInterleaved ? ACQ_cPixelInterleaved : ACQ_cLineInterleaved;
  planeinfo = std::make_unique<ACQ_TPlaneInfo>(
      planes, bits, static_cast<QX_TUInt16>(il == ACQ_cPixelInterleaved ? planes * bits : bits), t.AlphaPlane, il,
      ACQ_cNoCompress, t.NrColumns, true);
  const QX_TInt32 m = bits == 8 ? 255 : 1;
  QX_TInt32 zero = 0, hundred = m;
  switch (t.ChannelEncoding) {
    case 1:
    case 2:
      break;  // the data are complemented on delivery when inverted
    case 6:
    case 7:
    case 8:
    case 10:
    case 12:
      zero = inverted ? 0 : m;
      hundred = inverted ? m : 0;
      inverted = false;
      break;
    default:
      zero = inverted ? m : 0;
      hundred = inverted ? 0 : m;
      inverted = false;
  }
  inkinfo = std::make_unique<ACQ_TInkInfo>(t.NrInks, bits, zero, hundred);
  if (t.ChannelEncoding == 10) inkinfo->SetDisplayRGB();
  if (t.ChannelEncoding == 11) inkinfo->SetProcessCMYK();
  const std::vector<std::uint8_t> resource = ReadPhotoshopResource();
  if (!resource.empty()) {
    PSD_TResource r(resource.data(), static_cast<std::uint32_t>(resource.size()));
    std::uint8_t table[256];
    bool override_ = false;
    if (r.TransferFunction(0, table, override_)) LWQ_Log("EPS: Ignoring transfer function specification.\n");
  }
  // The inks' names and types, only when the ticket gives every ink one; then the display
  // colours of the file's custom-colour comments.
  const QX_TArray* names = ArrayOf(t, "Ink.Names");
  const QX_TArray* types = ArrayOf(t, "Ink.Types");
  if (names && types) {
    if (names->GetCount() == inkinfo->Count() && types->GetCount() == inkinfo->Count()) {
      const std::vector<std::string> n = TextsOf(*names), ty = TextsOf(*types);
      for (QX_TUInt16 i = 0; i < inkinfo->Count(); ++i) {
        inkinfo->inks[i].name = QX_TString(n[i].c_str());
        inkinfo->inks[i].type = QX_TString(ty[i].c_str());
      }
    }
    if (const QX_TArray* previews = ArrayOf(t, "EPS.InkPreviews")) EPS_SetInkPreviews(TextsOf(*previews), *inkinfo);
  }
  SetUpDuotone(resource);
  paletteinfo = std::make_unique<ACQ_TPaletteInfo>(inkinfo->Count(), 0, false, true);
  nextregion = std::make_unique<ACQ_TRectangle>();
  nextregion->h = 1;
  nextregion->w = t.NrColumns;
  // The window holds more than five source lines (a duotone source line is the one grey plane
  // line the tone tables spread over the inks), and at least 1 MiB.
  initialWindow = kWindow;
  while (initialWindow <= 5 * SourceLine()) initialWindow *= 2;
}

std::vector<std::uint8_t> EPS_TPixelDataTransfer::ReadHexTag(const char* key) const {
  const IOB_TImageTicket& t = factory->Ticket();
  const QX_TAny* v = Find(t, key);
  const IOB_TTag* tag = v ? static_cast<const IOB_TTag*>(v->DynamicCast("IOB_TTag")) : nullptr;
  if (!tag || tag->Length() == 0 || tag->Length() > kMaxResource) return {};
  const EPS_TFileRegion region = EPS_FileRegionOfURL(t.File);
  if (region.path.empty() || tag->Position() >= region.size) return {};
  // Hex text from the tag's position: two digits a byte, and the comment marks and line ends
  // between them skipped; at most three text bytes a byte are looked at, and the text ends at
  // the end of the file (of the section an "embed" URL names) at the latest.
  const std::uint64_t want = tag->Length();
  const std::uint64_t text = std::min<std::uint64_t>(3 * want + 64, region.size - tag->Position());
  std::ifstream in(region.path, std::ios::binary);
  in.seekg(static_cast<std::streamoff>(region.base + tag->Position()));
  std::vector<char> raw(static_cast<std::size_t>(text));
  in.read(raw.data(), static_cast<std::streamsize>(raw.size()));
  raw.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(want));
  int high = -1;
  for (const char c : raw) {
    if (out.size() == want) break;
    const int d = HexDigit(c);
    if (d < 0) continue;
    if (high < 0) {
      high = d;
    } else {
      out.push_back(static_cast<std::uint8_t>(high << 4 | d));
      high = -1;
    }
  }
  if (out.size() != want) return {};  // a block cut short is not used
  return out;
}

std::vector<std::uint8_t> EPS_TPixelDataTransfer::ReadPhotoshopResource() const { return ReadHexTag("PSD.Resource"); }

IOB_IBuffer* EPS_TPixelDataTransfer::CMSProfile() {
  LWQ_Trace(kMask, 16, "EPS_TPixelDataTransfer::CMSProfile(This = %p)\n", static_cast<void*>(this));
  if (profile) return profile.get();
  if (!factory || !Find(factory->Ticket(), "CMSProfile")) return nullptr;
  const std::vector<std::uint8_t> bytes = ReadHexTag("CMSProfile.Tag");
  if (bytes.empty()) return nullptr;
  profile = std::make_unique<IOB_TMemoryBuffer>(bytes.data(), static_cast<QX_TUInt32>(bytes.size()), 0);
  return profile.get();
}

void EPS_TPixelDataTransfer::SetUpDuotone(const std::vector<std::uint8_t>& resource) {
  const IOB_TImageTicket& t = factory->Ticket();
  const QX_TAny* key = Find(t, "EPS.Duotone");
  if (resource.empty() || !key) return;
  // The tone count is an 8-bit key.
  const unsigned count = static_cast<std::uint8_t>(ACQ_IntegerOf(*key));
  if (count > 4) IOG_RAISE(EPS_EAcqTooMuchTones());
  // Every tone becomes one delivered 8-bit plane: the planes announced must be the tones.
  if (count && (bits != 8 || count != planes)) IOG_RAISE(EPS_EAcqWrongImageType());
  tones = static_cast<QX_TUInt8>(count);
  if (inkinfo->Count() == 0) {
    inkinfo = std::make_unique<ACQ_TInkInfo>(0, 8, 0, 255);
  } else {
    inkinfo->nrbits = 8;
    inkinfo->SetRange(0, 255);
    for (ACQ_TInk& ink : inkinfo->inks) {
      ink.nrbits = 8;
      ink.zero = 0;
      ink.hundred = 255;
    }
  }
  PSD_TResource r(resource.data(), static_cast<std::uint32_t>(resource.size()));
  for (unsigned i = 0; i < tones; ++i) r.DuoInkTransfer(static_cast<std::uint16_t>(i), duotone[i]);
  EPS_SetDuotonePreviews(*inkinfo, r, tones);
}

EPS_TPixelDataTransfer::~EPS_TPixelDataTransfer() {
  LWQ_Trace(kMask, 4, "Destructor of EPS_TPixelDataTransfer(This = %p)\n", static_cast<void*>(this));
}

std::unique_ptr<EPS_TSource> EPS_TPixelDataTransfer::WindowBytes() {
  auto w = std::make_unique<EPS_TWindowSource>();
  feeder = w.get();
  return w;
}

std::unique_ptr<EPS_TSource> EPS_TPixelDataTransfer::CodedBytes() {
  std::unique_ptr<EPS_TSource> bytes = WindowBytes();
  switch (coding) {
    case 1:
    case 6:  // Flate-coded run-length data: the bytes are the Flate stream
      return bytes;
    case 2:
      return EPS_HexSource(std::move(bytes));
    case 3:
      return EPS_DecoderSource("ASCII85", std::move(bytes), Controller());
    default:
      IOG_RAISE(EPS_EAcqWrongImageCoding());
  }
}

std::unique_ptr<EPS_TSource> EPS_TPixelDataTransfer::MakeChain() { return CodedBytes(); }

EPS_TCodecControl* EPS_TPixelDataTransfer::Controller() {
  if (!controller) controller = std::make_unique<EPS_TCodecControl>();
  return controller.get();
}

void EPS_TPixelDataTransfer::MapWindow() {
  window.resize(static_cast<std::size_t>(std::min<std::uint64_t>(initialWindow, dataLeft)));
  file.clear();
  file.seekg(static_cast<std::streamoff>(offset + windowAt));
  file.read(reinterpret_cast<char*>(window.data()), static_cast<std::streamsize>(window.size()));
  const std::size_t got = static_cast<std::size_t>(std::max<std::streamsize>(file.gcount(), 0));
  // The file ends before the data it announced: the window and the data end there.
  if (got < window.size()) {
    window.resize(got);
    dataLeft = got;
  }
  convPos = 0;
}

bool EPS_TPixelDataTransfer::Restart() {
  LWQ_Trace(kMask, 16, "EPS_TPixelDataTransfer::Restart(This = %p)\n", static_cast<void*>(this));
  // A transfer made by name has no factory and so no data.
  if (!factory || !nextregion || !imageinfo) return false;
  if (!file.is_open()) {
    file.open(path, std::ios::binary);
    if (!file) IOG_RAISE(EPS_EAcqInvalidData(QX_TString("The image file cannot be opened.")));
  }
  linesAvailable = 0;
  leftover = 0;
  converted = 0;
  readPos = nullptr;
  atEnd = false;
  windowAt = 0;
  dataLeft = length;
  chain.reset();
  feeder = nullptr;
  // The window, the decoder stages and the work buffer: memory that cannot be had is reported
  // as such (a decoder object that cannot be made names its kind).
  try {
    MapWindow();
    chain = MakeChain();
    // Decoded data go to the work buffer; ASCII hex takes two text bytes a sample byte.
    if (chain.get() != feeder) {
      const std::size_t room = coding == 2 && compression.empty() ? initialWindow * 2 / 3 : kWorkBuffer;
      // Room for a whole source line after the leftover of the previous conversion.
      work.resize(std::max({work.size(), room, 2 * SourceLine()}));
    }
  } catch (const std::bad_alloc&) {
    chain.reset();
    feeder = nullptr;
    IOG_RAISE(EPS_EAcqNoMemory());
  }
  nextregion->t = 0;
  return true;
}

void EPS_TPixelDataTransfer::ReleaseWindow() {
  chain.reset();
  feeder = nullptr;
  readPos = nullptr;
  std::vector<std::uint8_t>().swap(window);
  if (file.is_open()) file.close();
}

long EPS_TPixelDataTransfer::Reallocate() {
  const std::size_t d = tones ? 1 : planes + pad;
  return SlideWindow(5 * d * lineBytes, "EPS_TPixelDataTransfer::Reallocate source buffer from %d (DataSize: %d).\n");
}

long EPS_TPixelDataTransfer::SlideWindow(std::size_t keep, const char* trace) {
  const long consumed = static_cast<long>(convPos);
  if (dataLeft == window.size() || window.size() - convPos >= keep) return consumed;
  windowAt += convPos;
  dataLeft -= std::min<std::uint64_t>(dataLeft, convPos);
  LWQ_Trace(kMask, 64, trace, static_cast<int>(offset + windowAt), static_cast<int>(dataLeft));
  MapWindow();
  return 0;
}

void EPS_TPixelDataTransfer::RefuseAfterEnd() const {
  if (chain && chain->AtEnd()) IOG_RAISE(EPS_EAcqInvalidData(QX_TString("The image data end too early.")));
}

long EPS_TPixelDataTransfer::ChainToBin(const std::uint8_t* src, long length, std::uint8_t* dest, long size) {
  if (!chain) Restart();
  // The coded bytes handed over (the rest of the window) are the last of the data when the
  // window reaches their end.
  const bool last = dataLeft == window.size();
  feeder->Set(src, length, last);
  // The bytes of an incomplete line of the previous conversion come first.
  if (leftover > 0 && converted > leftover)
    std::memmove(dest, dest + (converted - leftover), static_cast<std::size_t>(leftover));
  converted = std::max(leftover, 0L);
  readPos = dest;
  // Room for whole source lines only: the JPEG decoder writes whole scanlines and refuses room
  // for less than one.
  const long S = static_cast<long>(SourceLine());
  while (converted < size) {
    const long room = (size - converted) / S * S;
    if (room <= 0) break;
    const long got = chain->Read(dest + converted, room);
    if (got <= 0) break;
    converted += got;
  }
  return feeder->Taken();
}

long EPS_TPixelDataTransfer::ConvertToBin(const std::uint8_t* src, long length, std::uint8_t* dest, long size) {
  if (!chain) Restart();
  if (chain.get() == feeder) {
    // Binary: the lines are read in the window itself.
    const long S = static_cast<long>(SourceLine());
    readPos = src;
    leftover = 0;
    converted = length / S * S;
    return converted;
  }
  if (coding == 2)
    LWQ_Trace(kMask, 64, "    EPS_TPixelDataTransfer - Hex to Bin (SrcSize = %d, DestSize = %d)\n",
              static_cast<int>(length), static_cast<int>(size));
  return ChainToBin(src, length, dest, size);
}

void EPS_TPixelDataTransfer::FillBuffer() {
  const long S = static_cast<long>(SourceLine());
  for (;;) {
    const long c = Reallocate();
    const long g = ConvertToBin(window.data() + c, static_cast<long>(window.size()) - c, work.data(),
                                static_cast<long>(work.size()));
    convPos = static_cast<std::size_t>(c + g);
    if (converted >= S) break;
    // Less than a line: the next window goes on with it, unless the data have ended.
    const bool ended = dataLeft == window.size() && convPos >= window.size();
    if (g <= 0 || ended || chain.get() == feeder)
      IOG_RAISE(EPS_EAcqInvalidData(QX_TString("The image data end too early.")));
    leftover = converted;
  }
  linesAvailable += static_cast<QX_TUInt32>(converted / S);
  leftover = converted % S;
}

QX_TInt32 EPS_TPixelDataTransfer::GetNext(ACQ_TBufferList*& list) {
  LWQ_Trace(kMask, 64, "EPS_TPixelDataTransfer::GetNext(This = %p, BufferList = %p, Line = %d)\n",
            static_cast<void*>(this), static_cast<void*>(list), nextregion ? static_cast<int>(nextregion->t) : 0);
  if (!factory || !nextregion || !imageinfo) return 0;
  if (nextregion->t >= imageinfo->rows || atEnd) {
    ReleaseWindow();
    return 0;
  }
  if (!chain) Restart();
  // The source line: N plane lines one after another (or N + P samples per pixel), then P pad
  // plane lines.
  if (nextregion->t >= linesAvailable) FillBuffer();
  if (nextregion->t >= linesAvailable) IOG_RAISE(EPS_EAcqInvalidData(QX_TString("The image data end too early.")));
  if (!list)
    list = NewBufferList(0);
  else if (!InitBufferList(*list, imageinfo->columns))
    IOG_RAISE(ACQ_EProducerBufferListToSmall());
  const std::size_t L = lineBytes, N = planes, D = N + pad;
  const std::uint8_t* src = readPos;
  readPos += SourceLine();
  const bool pixelOut = planeinfo->interleave == ACQ_cPixelInterleaved;
  const std::uint8_t flip = inverted ? 0xFF : 0x00;
  if (tones) {
    // Each tone's plane is its table at the grey's complement (the grey is the ink's absence).
    const std::size_t T = tones;
    if (pixelOut) {
      std::uint8_t* o = (*list)[0];
      for (std::size_t j = 0; j < L; ++j)
        for (std::size_t i = 0; i < T; ++i) o[j * T + i] = duotone[i][255 - src[j]];
    } else {
      for (std::size_t i = 0; i < T; ++i) {
        std::uint8_t* o = (*list)[static_cast<QX_TUInt32>(i)];
        for (std::size_t j = 0; j < L; ++j) o[j] = duotone[i][255 - src[j]];
      }
    }
  } else if (pixelSource) {
    if (pixelOut || N == 1) {
      std::uint8_t* o = (*list)[0];
      if (pad == 0) {
        for (std::size_t j = 0; j < N * L; ++j) o[j] = src[j] ^ flip;
      } else {
        for (std::size_t j = 0; j < L; ++j)
          for (std::size_t i = 0; i < N; ++i) o[j * N + i] = src[j * D + i] ^ flip;
      }
    } else {
      for (std::size_t i = 0; i < N; ++i) {
        std::uint8_t* o = (*list)[static_cast<QX_TUInt32>(i)];
        for (std::size_t j = 0; j < L; ++j) o[j] = src[i + j * D] ^ flip;
      }
    }
  } else if (pixelOut) {
    std::uint8_t* o = (*list)[0];
    for (std::size_t j = 0; j < L; ++j)
      for (std::size_t i = 0; i < N; ++i) o[j * N + i] = src[i * L + j] ^ flip;
  } else {
    for (std::size_t i = 0; i < N; ++i) {
      std::uint8_t* o = (*list)[static_cast<QX_TUInt32>(i)];
      for (std::size_t j = 0; j < L; ++j) o[j] = src[i * L + j] ^ flip;
    }
  }
  ++nextregion->t;
  return 1;
}

QX_TInt32 EPS_TPixelDataTransfer::SkipNext(ACQ_TBufferList*&, QX_TUInt32 n) {
  LWQ_Trace(kMask, 64, "EPS_TPixelDataTransfer::SkipNext(This = %p, Line = %d, Lines = %u)\n", static_cast<void*>(this),
            nextregion ? static_cast<int>(nextregion->t) : 0, static_cast<unsigned>(n));
  if (!factory || !nextregion || !imageinfo) return 0;
  const QX_TUInt32 top = nextregion->t;
  // A skip to the last line or beyond skips nothing and leaves the transfer at its end.
  if (atEnd || top >= imageinfo->rows || static_cast<std::uint64_t>(top) + n >= imageinfo->rows) {
    ReleaseWindow();
    atEnd = true;
    return 0;
  }
  if (!chain) Restart();
  if (top >= linesAvailable) FillBuffer();
  if (top >= linesAvailable) IOG_RAISE(EPS_EAcqInvalidData(QX_TString("The image data end too early.")));
  const std::size_t S = SourceLine();
  const QX_TUInt32 target = top + n;
  if (linesAvailable >= target) {
    readPos += static_cast<std::size_t>(n) * S;
  } else {
    // Further conversions: each begins with the line numbered by the lines available before it.
    QX_TUInt32 first = linesAvailable;
    while (linesAvailable < target) {
      first = linesAvailable;
      FillBuffer();
    }
    readPos += static_cast<std::size_t>(target - first) * S;
  }
  nextregion->t = target;
  return 1;
}

#define EPS_DEFINE_TRANSFER(C, BODY)                                                                \
  C::C(ACQ_TFactory* factory, QX_TInt32 interleave) : EPS_TPixelDataTransfer(factory, interleave) { \
    LWQ_Trace(kMask, 4, #C "::" #C "(This = %p)\n", static_cast<void*>(this));                      \
  }                                                                                                 \
  std::unique_ptr<EPS_TSource> C::MakeChain() BODY

EPS_TPixelDataTransfer_Pixel::EPS_TPixelDataTransfer_Pixel(ACQ_TFactory* factory, QX_TInt32 interleave)
    : EPS_TPixelDataTransfer(factory, interleave) {
  pixelSource = true;
}
std::unique_ptr<EPS_TSource> EPS_TPixelDataTransfer_Pixel::MakeChain() {
  std::unique_ptr<EPS_TSource> bytes = CodedBytes();
  // Flate-coded run-length data, whichever of the two filters the comments named last.
  if (coding == 6)
    return EPS_DecoderSource("PackBits", EPS_DecoderSource("Flate", std::move(bytes), Controller()), Controller());
  if (compression.empty() || compression == "NoCompress") return bytes;
  if (compression == "Flate" || compression == "LZW" || compression == "PackBits")
    return EPS_DecoderSource(compression.c_str(), std::move(bytes), Controller());
  IOG_RAISE(EPS_EAcqWrongImageCoding());
}

EPS_DEFINE_TRANSFER(EPS_TPixelDataTransfer_Ascii85, {
  std::unique_ptr<EPS_TSource> bytes = CodedBytes();
  if (compression == "Flate" || compression == "LZW" || compression == "PackBits")
    return EPS_DecoderSource(compression.c_str(), std::move(bytes), Controller());
  return bytes;
})
EPS_DEFINE_TRANSFER(EPS_TPixelDataTransfer_Flate, {
  std::unique_ptr<EPS_TSource> s = EPS_DecoderSource("Flate", CodedBytes(), Controller());
  // Flate-coded run-length data: the run-length decoder follows.
  if (coding == 6) return EPS_DecoderSource("PackBits", std::move(s), Controller());
  return s;
})
EPS_DEFINE_TRANSFER(EPS_TPixelDataTransfer_LZW, { return EPS_DecoderSource("LZW", CodedBytes(), Controller()); })
EPS_DEFINE_TRANSFER(EPS_TPixelDataTransfer_PackBits, {
  // Flate-coded run-length data: the Flate decoder comes first.
  if (coding == 6)
    return EPS_DecoderSource("PackBits", EPS_DecoderSource("Flate", CodedBytes(), Controller()), Controller());
  return EPS_DecoderSource("PackBits", CodedBytes(), Controller());
})

EPS_TPixelDataTransfer_Jpeg::EPS_TPixelDataTransfer_Jpeg(ACQ_TFactory* factory, QX_TInt32 interleave)
    : EPS_TPixelDataTransfer_Pixel(factory, interleave) {
  if (pad) IOG_RAISE(EPS_EAcqInJpegDataIsPadChannels());
  // Its codec controller is made now, before the first Restart.
  try {
    Controller();
  } catch (const std::bad_alloc&) {
    IOG_RAISE(EPS_EAcqNoMemory());
  }
}
std::unique_ptr<EPS_TSource> EPS_TPixelDataTransfer_Jpeg::MakeChain() {
  // Photoshop JPEG data are ASCII85-coded; DCT data are read as the file gives them.
  std::unique_ptr<EPS_TSource> file = WindowBytes();
  if (coding == 5) file = EPS_DecoderSource("ASCII85-DCT", std::move(file), Controller());
  return EPS_DecoderSource("DCT", std::move(file), Controller());
}

EPS_TPixelDataTransfer_CCITT::EPS_TPixelDataTransfer_CCITT(ACQ_TFactory* factory, QX_TInt32 interleave)
    : EPS_TPixelDataTransfer(factory, interleave) {
  if (bits != 1) IOG_RAISE(EPS_EAcqInvalidNumberOfBitsPerPlane());
  // The inversion is done by the fax decoder's start colour, once.
  whiteAsZero = inverted;
  inverted = false;
}
std::unique_ptr<EPS_TSource> EPS_TPixelDataTransfer_CCITT::MakeChain() {
  const IOB_TImageTicket& t = factory->Ticket();
  const long perPlane = static_cast<long>(IntOr(t, "EPS.CCITT.RowSize", t.NrColumns));
  // A row width the fax decoder cannot take.
  if (perPlane <= 0) IOG_RAISE(EPS_EAcqCannotInitializeCCITTObject());
  // A fax row holds the image line of every plane, one after another: its width in bits is the
  // row size times the planes and their bits. Each source line must be whole fax rows.
  const long columns = perPlane * planes * bits;
  const std::size_t rowBytes = (static_cast<std::size_t>(columns) + 7) / 8;
  if (perPlane != static_cast<long>(t.NrColumns) || columns > odl::CCITTD_MAX_COLUMNS || SourceLine() % rowBytes != 0)
    IOG_RAISE(EPS_EAcqWrongImageType());
  // The coding follows the compression name; only mixed coding reads its K from the ticket.
  int k = 0;
  if (compression == "CCITT_Group3")
    k = 0;
  else if (compression == "CCITT_Group4_T6")
    k = -1;
  else if (compression == "CCITT_Group3_T4")
    k = static_cast<int>(IntOr(t, "EPS.CCITT.K", static_cast<QX_TInt64>(t.NrRows)));
  else
    IOG_RAISE(EPS_EAcqCannotInitializeCCITTObject());
  // The trace names the coding of the compression, whatever K the mixed coding states.
  if (compression == "CCITT_Group3") {
    LWQ_Trace(kMask, 16, "  **** Compress: CCITT_G3\n");
  } else if (compression == "CCITT_Group4_T6") {
    LWQ_Trace(kMask, 16, "  **** Compress: CCITT_G4T6\n");
  } else {
    LWQ_Trace(kMask, 16, "  **** Compress: CCITT_G3T4\n");
  }
  LWQ_Trace(kMask, 16, "  ******* K        : %d\n", k);
  LWQ_Trace(kMask, 16, "  ******* Line size: %d\n", static_cast<int>(columns));
  LWQ_Trace(kMask, 16, "  ******* EBA      : %d\n", Find(t, "EPS.CCITT.Eba") ? 1 : 0);
  LWQ_Trace(kMask, 16, "  ******* EOB      : %d\n", Find(t, "EPS.CCITT.Eob") ? 1 : 0);
  LWQ_Trace(kMask, 16, "  ******* EOL      : %d\n", Find(t, "EPS.CCITT.Eol") ? 1 : 0);
  return EPS_CCITTSource(CodedBytes(), k, columns, t.NrRows, Find(t, "EPS.CCITT.Eol") != nullptr,
                         Find(t, "EPS.CCITT.Eba") != nullptr, whiteAsZero, Controller());
}

// The decoders' conversions: each feeds the window to its chain (the decoder of the coding,
// then that of the compression) and refuses to go on once the chain has reached the end of
// its coded data.
#define EPS_DEFINE_CONVERSION(C, TRACE)                                                       \
  long C::ConvertToBin(const std::uint8_t* src, long length, std::uint8_t* dest, long size) { \
    LWQ_Trace(kMask, 64, TRACE, static_cast<int>(length), static_cast<int>(size));            \
    RefuseAfterEnd();                                                                         \
    return ChainToBin(src, length, dest, size);                                               \
  }

EPS_DEFINE_CONVERSION(EPS_TPixelDataTransfer_Ascii85, "    Ascii85 to Bin (SrcSize = %d, DestSize = %d)\n")
EPS_DEFINE_CONVERSION(EPS_TPixelDataTransfer_Flate, "    Flate to Bin (SrcSize = %d, DestSize = %d)\n")
EPS_DEFINE_CONVERSION(EPS_TPixelDataTransfer_LZW, "    LZW to Bin (SrcSize = %d, DestSize = %d)\n")
EPS_DEFINE_CONVERSION(EPS_TPixelDataTransfer_PackBits, "    PackBits to Bin (SrcSize = %d, DestSize = %d)\n")
EPS_DEFINE_CONVERSION(EPS_TPixelDataTransfer_Jpeg, "    ASCII85 and Jpeg to Bin (SrcSize = %d, DestSize = %d)\n")
EPS_DEFINE_CONVERSION(EPS_TPixelDataTransfer_CCITT, "    CCITT to Bin (SrcSize = %d, DestSize = %d)\n")

// Fax rows are short: the window slides when fewer than three plane lines of coded bytes are
// left. The decoder learns that its input is complete when the window reaches the data's end.
long EPS_TPixelDataTransfer_CCITT::Reallocate() {
  return SlideWindow(3 * lineBytes, "EPS_TPixelDataTransfer_CCITT::Reallocate source buffer from %d (DataSize: %d).\n");
}
