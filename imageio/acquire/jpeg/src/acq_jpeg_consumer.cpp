/*
 * Turns line-by-line image transfers into JPEG streams in a temporary file and swaps that file in
 * for the target at destruction. A pipe goes down through AddPipe, AddPixelData, ProcessImage and
 * EncodeImage, which checks the layout and picks a routine by colour encoding, to Encode, where
 * strips of eight lines are gathered, converted and coded. Coded bytes reach the file by two ways,
 * Write between encoder calls and the sink callback during them; both use the same FILE, so call
 * order is stream order. The failed flag ties the parts together: once set it is never cleared,
 * and the destructor then deletes the temporary.
 */
#include "acqjpeg/acq_jpeg_consumer.h"

#include <acquire/acq_splitter.h>
#include <ioglue/iog_classes.h>
#include <ioglue/iog_exceptions.h>
#include <iobase/iob_module.h>
#include <iobase/iob_utils.h>
#include <reuse/lwq_messages.h>

#include <QXTypes/qx_module.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "acqjpeg/jenc.h"

// The version list of this module's start, offered to the optional version registry.
#include <iobase/iob_version.h>
IOB_VERSION_LIST("ACQ_JPEG_CONSUMER")
#include <iobase/iobase_version.h>
#include <acquire/acquire_version.h>
#include <acqjpeg/acq_jpeg_consumer_version.h>
IOB_VERSION_REQUIRES("ACQUIRE", 2)
IOB_VERSION_REQUIRES("IOBASE", 2)

QX_IMPLEMENT_CLASS(ACQ_TJPEGConsumer, QX_TObject, &ACQ_TJPEGConsumer::InitialiseClass)

namespace {

constexpr QX_TUInt32 kMaxSide = 65535;  // the frame header's 16-bit sizes

QX_TAny Name(const char* text) { return QX_TAny(QX_TString(text)); }
QX_TAny Name(const QX_TString& text) { return QX_TAny(text); }

// Carries the consumer into the encoder's sink callback and the error number of a failed write
// back out, for the message raised afterwards.
struct SinkContext {
  ACQ_TJPEGConsumer* consumer;
  int error = 0;
};

// Buffer lists of one strip, deleted with the image also when the transfer raises.
struct Strip {
  // Null from the start, so deleting slots that were never filled is harmless when an image has
  // fewer than eight lines or the transfer raises early.
  ACQ_TBufferList* lists[8] = {};
  ~Strip() {
    for (ACQ_TBufferList* l : lists) delete l;
  }
};

}  // namespace

// Handed to QX_IMPLEMENT_CLASS above. jenc_create fills the same tables and each fill runs once,
// so calling this early only moves the work ahead of the first image.
bool ACQ_TJPEGConsumer::InitialiseClass() {
  jenc_init_tables();
  jenc_init_bit_lengths();
  return true;
}

ACQ_TJPEGConsumer::ACQ_TJPEGConsumer() { IOG_RAISE(ACQ_EJPEGConsumerInternal()); }

ACQ_TJPEGConsumer::ACQ_TJPEGConsumer(const QX_TURL& url) {
  // Refused before GetLocalName is asked for a file name.
  if (url.GetScheme() == QX_TString("embed")) IOG_RAISE(ACQ_EJPEGConsumerEmbeddedURLNotSupported());
  filename = url.GetLocalName();
  target = filename.ToUTF8();
  // The stream is written beside the target and renamed over it when everything went well.
  std::string pattern = target + ".XXXXXX";
  // mkstemp replaces the six X in place, so pattern holds the real name afterwards. As the suffix
  // is added to the full target path, both files lie in one directory and the later rename stays
  // within it.
  const int fd = mkstemp(pattern.data());
  if (fd >= 0) {
    output = fdopen(fd, "wb");
    // The destructor does not run for an object whose constructor raised, so the descriptor and
    // the empty file have to be cleaned up here.
    if (!output) {
      ::close(fd);
      ::unlink(pattern.c_str());
    }
  }
  // No consumer exists once its constructor raised, so this one carries no object.
  if (!output) IOG_RAISE(ACQ_EJPEGConsumerCantCreateOutputFile(QX_TString("")));
  temporary = pattern;
}

ACQ_TJPEGConsumer::~ACQ_TJPEGConsumer() {
  if (!output) return;
  // The data is forced to disk before the rename, so that the target's name is not given to a file
  // whose contents are still unwritten. A failed consumer skips both steps.
  bool ok = !failed && std::fflush(output) == 0 && ::fsync(fileno(output)) == 0;
  // fclose stands first in the expression so that the stream is closed even when ok is already
  // false; its own failure also keeps the old file.
  ok = std::fclose(output) == 0 && ok;
  output = nullptr;
  // The temporary was made with mode 0600; the file takes the usual mode of a new file.
  if (ok) {
    // The umask can only be read by setting it, so it is set to 0 and put back at once. With a
    // mask of 022 the file gets 0666 & ~022 = 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ok = ::chmod(temporary.c_str(), 0666 & ~mask) == 0 && std::rename(temporary.c_str(), target.c_str()) == 0;
  }
  if (!ok) ::unlink(temporary.c_str());
}

// The consumer itself, as the extra data of its write failures.
QX_TAny ACQ_TJPEGConsumer::Self() { return QX_TAny(static_cast<QX_IInterface*>(this)); }

void ACQ_TJPEGConsumer::Write(const QX_TUInt8* bytes, std::size_t n) {
  if (n && std::fwrite(bytes, 1, n, output) != n) {
    failed = true;
    IOG_RAISE(ACQ_EJPEGConsumerCantCreateOutputFile(
        QX_TString((std::string("Writing ") + target + " failed: " + std::strerror(errno)).c_str()), Self()));
  }
}

// The entry points call one another, so one exception may pass through several of these layers;
// each sets the same flag and rethrows the same exception.
template <class F>
void ACQ_TJPEGConsumer::Guarded(F&& work) {
  try {
    work();
  } catch (...) {
    // Whatever went wrong, by whichever entry, the file that was there before stays.
    failed = true;
    throw;
  }
}

void ACQ_TJPEGConsumer::AddPipe(ACQ_TPipeFactory& factory, QX_TInt16 restart, QX_TInt16 quality, bool ycbcr,
                                const QX_TString& description) {
  LWQ_Trace(ACQ_kTraceMask, 16, "ACQ_TJPEGConsumer::AddPipe(this=%p, restart=%d, quality=%d, ycbcr=%d, %s)\n",
            static_cast<void*>(this), restart, quality, ycbcr ? 1 : 0, description.ToUTF8());
  Guarded([&] {
    for (QX_TUInt8 i = 0; i < factory.GetNumberOfPipes(); ++i) {
      ACQ_TDataTransfer* pipe = factory.GetPipe(i);
      if (pipe && pipe->DataInfo()->producertype == ACQ_cPixelDataProducer)
        AddPixelData(*pipe, restart, quality, ycbcr, description);
    }
  });
}

void ACQ_TJPEGConsumer::AddPixelData(ACQ_TDataTransfer& transfer, QX_TInt16 restart, QX_TInt16 quality, bool ycbcr,
                                     const QX_TString& description) {
  Guarded([&] { ProcessImage(transfer, restart, quality, ycbcr, description); });
}

void ACQ_TJPEGConsumer::ProcessImage(ACQ_TDataTransfer& transfer, QX_TInt16 restart, QX_TInt16 quality, bool ycbcr,
                                     const QX_TString&) {
  Guarded([&] { EncodeImage(transfer, restart, quality, ycbcr); });
}

// All checks come before the encoder is made, so a refused transfer adds no bytes. It still raises
// through Guarded, which gives up the whole file, including streams of earlier pipes.
void ACQ_TJPEGConsumer::EncodeImage(ACQ_TDataTransfer& transfer, QX_TInt16 restart, QX_TInt16 quality, bool ycbcr) {
  const ACQ_TDataInfo& data = *transfer.DataInfo();
  if (data.transfertype != ACQ_cLineByLine)
    IOG_RAISE(ACQ_EJPEGConsumerInvalidTransferMode(QX_TString("Only ACQ_cLineByLine transfer mode is allowed!"),
                                                   Name(ACQ_TransferTypeText(data.transfertype))));
  if (transfer.ImageFlags() & 4)
    IOG_RAISE(ACQ_EJPEGConsumerInvalidTransferMode(QX_TString("Transfer of image segments is not allowed!")));
  const ACQ_TPlaneInfo& planes = *transfer.PlaneInfo();
  // The count is tested first because planes[0] does not exist in an empty list.
  if (planes.Count() == 0 || planes[0].nrbits != 8)
    IOG_RAISE(ACQ_EJPEGConsumerInvalidPlaneWidth(QX_TString("Images must have 8 bpp!")));
  if (planes.compression != ACQ_cNoCompress)
    IOG_RAISE(ACQ_EJPEGConsumerCompressionNotSupported(QX_TString(""), Name(ACQ_CompressTypeText(planes.compression))));
  if (planes.alpha != 0)
    IOG_RAISE(ACQ_EJPEGConsumerAlphaNotSupported(QX_TString(""), Name(IOB_AlphaTypeName(planes.alpha))));
  const QX_TUInt32 encoding = transfer.ChannelEncoding();
  // Gray has one sample per pixel, so pixel and line interleaving give the same bytes in a line
  // and the check below can let both through.
  const bool gray = encoding == 6 || encoding == 7;
  if (planes.interleave != ACQ_cLineInterleaved && !gray)
    IOG_RAISE(
        ACQ_EJPEGConsumerInterleaveNotSupported(QX_TString(""), Name(ACQ_InterleavedTypeText(planes.interleave))));
  switch (encoding) {
    case 6:
    case 7:
      ProcessPixelGray(transfer, restart, quality);
      break;
    case 10:
      ycbcr ? ProcessPixelYCbCr(transfer, restart, quality) : ProcessPixelRgb(transfer, restart, quality);
      break;
    case 11:
      ycbcr ? ProcessPixelYCbCrK(transfer, restart, quality) : ProcessPixelCmyk(transfer, restart, quality);
      break;
    default:
      IOG_RAISE(ACQ_EJPEGConsumerColorEncNotSupported(QX_TString(""),
                                                      Name(IOB_ChannelEncodingName(static_cast<QX_TInt32>(encoding)))));
  }
}

namespace {
// The entry trace of a per-encoding routine.
void TraceRoutine(const char* routine, const void* consumer, const void* transfer, QX_TInt16 restart,
                  QX_TInt16 quality) {
  LWQ_Trace(ACQ_kTraceMask, 16, "ACQ_TJPEGConsumer::%s(this=%p, transfer=%p, restart=%d, quality=%d)\n", routine,
            consumer, transfer, restart, quality);
}
}  // namespace

// This routine and the four below differ only in trace name and Kind; Encode derives component
// count, table set, Adobe mode and colour conversion from the Kind. Gray has no converted variant,
// so the ycbcr request has no effect on it.
void ACQ_TJPEGConsumer::ProcessPixelGray(ACQ_TDataTransfer& t, QX_TInt16 r, QX_TInt16 q) {
  TraceRoutine("ProcessPixelGray", this, &t, r, q);
  Encode(t, Kind::Gray, r, q);
}
void ACQ_TJPEGConsumer::ProcessPixelRgb(ACQ_TDataTransfer& t, QX_TInt16 r, QX_TInt16 q) {
  TraceRoutine("ProcessPixelRgb", this, &t, r, q);
  Encode(t, Kind::Rgb, r, q);
}
void ACQ_TJPEGConsumer::ProcessPixelYCbCr(ACQ_TDataTransfer& t, QX_TInt16 r, QX_TInt16 q) {
  TraceRoutine("ProcessPixelYCbCr", this, &t, r, q);
  Encode(t, Kind::YCbCr, r, q);
}
void ACQ_TJPEGConsumer::ProcessPixelCmyk(ACQ_TDataTransfer& t, QX_TInt16 r, QX_TInt16 q) {
  TraceRoutine("ProcessPixelCmyk", this, &t, r, q);
  Encode(t, Kind::Cmyk, r, q);
}
void ACQ_TJPEGConsumer::ProcessPixelYCbCrK(ACQ_TDataTransfer& t, QX_TInt16 r, QX_TInt16 q) {
  TraceRoutine("ProcessPixelYCbCrK", this, &t, r, q);
  Encode(t, Kind::YCbCrK, r, q);
}

void ACQ_TJPEGConsumer::Encode(ACQ_TDataTransfer& transfer, Kind kind, QX_TInt16 restart, QX_TInt16 quality) {
  const QX_TUInt32 rows = transfer.ImageInfo()->rows, columns = transfer.ImageInfo()->columns;
  const int comps = kind == Kind::Gray ? 1 : (kind == Kind::Rgb || kind == Kind::YCbCr ? 3 : 4);
  // Later steps rely on both sizes being at least 1: the progress divides by rows, and the padding
  // reads dst[columns - 1].
  if (rows == 0 || columns == 0 || rows > kMaxSide || columns > kMaxSide)
    IOG_RAISE(ACQ_EJPEGConsumerCoderInitFailure(
        QX_TString((std::string("A JPEG image has 1 to 65535 rows and columns, not ") + std::to_string(rows) + " x " +
                    std::to_string(columns))
                       .c_str())));
  if (restart < 0) IOG_RAISE(ACQ_EJPEGConsumerCoderInitFailure(QX_TString("The restart interval cannot be negative")));
  // Each component reads the buffer of its own plane index, so too few planes would index past the
  // delivered list.
  if (transfer.PlaneInfo()->Count() < comps)
    IOG_RAISE(ACQ_EJPEGConsumerColorEncNotSupported(
        QX_TString("The image has fewer planes than its colours need"),
        Name(IOB_ChannelEncodingName(static_cast<QX_TInt32>(transfer.ChannelEncoding())))));

  // Sample values that grow with the amount of ink are inverted (the first ink decides;
  // without inks, gray is and colour is not).
  const ACQ_TInkInfo* inks = transfer.InkInfo();
  // Used only when there are no inks. With zero = 0 and hundred = 255 the test below sets invert,
  // and a plain sample of 200 is coded as 55; with zero = 255 and hundred = 0 it stays 200.
  bool invert = kind == Kind::Gray;
  if (inks && inks->Count() > 0)
    invert = static_cast<QX_TUInt32>((*inks)[0].zero) < static_cast<QX_TUInt32>((*inks)[0].hundred);

  // Rounded up to whole 8-sample blocks: 10 columns give 17 / 8 * 8 = 16.
  const QX_TUInt32 padded = (columns + 7) / 8 * 8;
  // The output buffer, zeroed; without it nothing of this image is written.
  std::vector<QX_TUInt8> buffer;
  try {
    // kJencMinCapacity is 632 + 2064 = 2696, so the buffer has 4096 bytes. A strip may code to
    // more than that; the encoder then empties the buffer through the sink in mid-strip.
    buffer.assign(static_cast<std::size_t>(std::max<QX_TUInt32>(kJencMinCapacity, 4096)), 0);
  } catch (const std::bad_alloc&) {
    IOG_RAISE(ACQ_EJPEGConsumerNotEnoughMemory());
  }
  SinkContext context{this};
  jenc_output out{buffer.data(),
                  static_cast<int32_t>(buffer.size()),
                  0,
                  [](void* c, const uint8_t* bytes, size_t n) {
                    auto* s = static_cast<SinkContext*>(c);
                    // Reports by return value instead of raising as Write does, so no exception
                    // has to travel through the encoder's C interface. The error number is kept at
                    // once because later calls may change errno.
                    if (n && std::fwrite(bytes, 1, n, s->consumer->output) != n) {
                      s->error = errno ? errno : EIO;
                      return -1;
                    }
                    return 0;
                  },
                  &context,
                  0};
  const bool two = kind == Kind::YCbCr || kind == Kind::YCbCrK;
  const int32_t adobe = kind == Kind::Gray ? kJencNoAdobe : (two ? kJencAdobeTransform : kJencAdobePlain);
  jenc_state* encoder = jenc_create(comps, columns, rows, jenc_quality_scale(quality), restart, adobe,
                                    two ? &jenc_two_table_quant : &jenc_single_table_quant,
                                    two ? &jenc_two_table_huffman : &jenc_single_table_huffman, &out);
  if (!encoder) IOG_RAISE(ACQ_EJPEGConsumerCoderInitFailure());
  // From here the encoder is freed on every way out.
  std::unique_ptr<jenc_state, void (*)(jenc_state*)> guard(encoder, [](jenc_state* s) {
    // An output without buffer or sink: jenc_finish is called only to free the state, and its EOI
    // reaches no file.
    jenc_output none{nullptr, 0, 0, nullptr, nullptr, 0};
    jenc_finish(s, &none);
  });
  // Writes the whole bytes and carries an unfinished last byte to the front, where coding goes on.
  // With bitCount 803, 100 bytes are written, buffer[100] moves to buffer[0] and bitCount becomes
  // 3.
  auto flushWhole = [&] {
    const int32_t whole = out.bitCount >> 3;
    Write(buffer.data(), static_cast<std::size_t>(whole));
    if (out.bitCount & 7) buffer[0] = buffer[static_cast<std::size_t>(whole)];
    out.bitCount &= 7;
  };
  auto failedOutput = [&] {
    failed = true;
    IOG_RAISE(ACQ_EJPEGConsumerCantCreateOutputFile(
        QX_TString((std::string("Writing ") + target + " failed: " + std::strerror(context.error ? context.error : EIO))
                       .c_str()),
        Self()));
  };
  flushWhole();  // the headers

  // Eight row buffers per component, and the last delivered line of each.
  std::vector<std::vector<QX_TUInt8>> lines, lastLine;
  try {
    lines.assign(static_cast<std::size_t>(comps) * 8, std::vector<QX_TUInt8>(padded));
    lastLine.assign(static_cast<std::size_t>(comps), std::vector<QX_TUInt8>(padded));
  } catch (const std::bad_alloc&) {
    IOG_RAISE(ACQ_EJPEGConsumerNotEnoughMemory());
  }
  auto line = [&](int c, int i) -> std::vector<QX_TUInt8>& { return lines[static_cast<std::size_t>(c) * 8 + i]; };
  Strip strip;
  LWQ_Progress(0);
  QX_TUInt32 done = 0, sinceReport = 0;
  bool ended = false, any = false;
  while (done < rows) {
    for (int i = 0; i < 8; ++i) {
      // Once GetNext has returned 0 it is not called again; the rest of this strip and any later
      // strips are filled without it.
      if (!ended && transfer.GetNext(strip.lists[i]) == 0) ended = true;
      if (!ended) {
        for (int c = 0; c < comps; ++c) {
          QX_TUInt8* dst = line(c, i).data();
          const QX_TUInt8* src = (*strip.lists[i])[static_cast<QX_TUInt32>(c)];
          if (invert && !two)
            for (QX_TUInt32 x = 0; x < columns; ++x) dst[x] = static_cast<QX_TUInt8>(255 - src[x]);
          else
            std::memcpy(dst, src, columns);
          // Repeats the last real sample up to the block edge, so that no artificial step enters
          // the last block. It must precede the colour conversion, which runs over the padded
          // width.
          std::fill(dst + columns, dst + padded, dst[columns - 1]);
        }
        // For the converted kinds the samples were copied unchanged above, and the inversion is
        // left to the conversion through its last argument; doing both would cancel out.
        if (kind == Kind::YCbCr)
          jenc_rgb_to_ycc(line(0, i).data(), line(1, i).data(), line(2, i).data(), padded, invert ? 1 : 0);
        if (kind == Kind::YCbCrK)
          jenc_cmyk_to_ycck(line(0, i).data(), line(1, i).data(), line(2, i).data(), line(3, i).data(), padded,
                            invert ? 1 : 0);
        // Kept after padding, inversion and conversion, so a repeated line must not go through
        // those steps again.
        for (int c = 0; c < comps; ++c) lastLine[static_cast<std::size_t>(c)] = line(c, i);
        any = true;
      } else {
        // After the end of the data the last delivered line repeats, as prepared already
        // (before any line, the zeroed buffers stand in).
        for (int c = 0; c < comps; ++c)
          if (any) line(c, i) = lastLine[static_cast<std::size_t>(c)];
      }
    }
    // Built anew for each strip because jenc_encode_mcu advances every cursor by 8 per call,
    // leaving them at the line ends.
    const uint8_t* cursors[4][8];
    for (int c = 0; c < comps; ++c)
      for (int i = 0; i < 8; ++i) cursors[c][i] = line(c, i).data();
    for (QX_TUInt32 col = 0; col < padded / 8; ++col)
      if (jenc_encode_mcu(encoder, cursors, &out) != 0) failedOutput();
    flushWhole();
    done += 8;
    sinceReport += 8;
    // Reports after more than a twentieth of the rows: with 1000 rows the limit is 50, reached
    // after 7 strips or 56 rows. Stop requests are looked at only then.
    if (sinceReport > rows / 20) {
      // done grows in eights and can pass rows: 100 rows end at 104, which min turns into 100
      // percent.
      LWQ_Progress(static_cast<int>(std::min(done, rows) * 100ull / rows));
      if (LWQ_StopRequested()) break;
      sinceReport = 0;
    }
  }
  LWQ_Progress(static_cast<int>(std::min(done, rows) * 100ull / rows));
  // jenc_finish frees the encoder even when it reports a failure, so the guard must let go first
  // or the state would be freed twice.
  guard.release();
  if (jenc_finish(encoder, &out) != 0) failedOutput();
  flushWhole();
}

extern "C" bool __QX_INITIALIZATION_FUNCTION_ACQ_JPEG_CONSUMER__() {
  static bool done = false;
  if (done) return true;
  // The base modules start in this order and the first failure ends the chain. done is then still
  // false, so a later call tries again.
  if (!__QX_INITIALIZATION_FUNCTION_qxtypes__() || !__QX_INITIALIZATION_FUNCTION_IOBASE__() ||
      !__QX_INITIALIZATION_FUNCTION_ACQUIRE__())
    return false;
  // The image I/O classes, the transfers, the pipe factory and every exception family, the
  // consumer's among them, come from the glue table and the pipe's own start.
  if (!IOG_RegisterClasses()) return false;
  QX_TClassInfo* info = ACQ_TJPEGConsumer::ClassDescriptor();
  if (!info || !info->Initialise()) return false;
  done = true;
  return true;
}
