/*
 * Writes one 8-bit image from a transfer pipe into a CT display file, row by row and plane by
 * plane. AddPipe picks the pixel-data pipe and hands it to WriteImage, which refuses unsuitable
 * data, fills a temporary file beside the target through the CT/LP library, and finally renames it
 * over the target. The target is touched only by that rename, so a failure or a stop request
 * before it leaves an existing file as it was. Scope guards do the cleaning up, and a process-wide
 * lock is held for the whole time the library is in use.
 */
#include <dig/dig_ctwriter.h>

#include <acqfilters/acqf_filters.h>

#include <ioglue/iog_exceptions.h>
#include <iobase/iob_utils.h>
#include <reuse/lwq_messages.h>

#include <QXTypes/qx_module.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <unistd.h>

#include "libgro/ctlp.h"
#include "libgro/grofio.h"

namespace {

constexpr QX_TInt32 kInch = 3;
constexpr QX_TInt32 kGridUnitsPerInch = 254000;

// The CT/LP library keeps its open files in process-wide contexts: one writer at a time.
std::mutex& LibraryLock() {
  static std::mutex lock;
  return lock;
}

QX_TAny Name(const QX_TString& text) { return QX_TAny(text); }

// The message names the final target, not the temporary, for example "Creating /x/a.ct failed".
[[noreturn]] void WriteFailed(const std::string& target, const char* what) {
  IOG_RAISE(ACQ_ECTConsumer(QX_TString((std::string(what) + " " + target + " failed").c_str())));
}

// Closes the open image on every way out; an unfinished image is dropped.
struct OpenImage {
  // True only between a successful ct_lp_openw and the call to ct_lp_close.
  bool open = false;
  ~OpenImage() {
    if (open) ct_lp_discard();
  }
};

// The name the image is written under before it is put in place: unique beside the target and
// ending in ".ct", since the library gives a name without an extension one of its own (a
// display image's name has none). Removed on every way out unless it was put in place.
struct Temporary {
  // Empty means there is nothing to remove.
  std::string name;
  ~Temporary() {
    if (!name.empty()) ::unlink(name.c_str());
  }
};

// Grid units of a real size given in `units` (pixels count at 72 per inch).
QX_TInt32 GridUnits(QX_TDouble size, QX_TInt32 units) {
  const QX_TDouble inches = IOB_ConvertLength(size, units, kInch, 72.0);
  const QX_TDouble grid = std::round(inches * kGridUnitsPerInch);
  // The negated test catches NaN as well as zero and negative sizes. These, and sizes beyond the
  // 32-bit range, give 0 instead of an undefined conversion.
  if (!(grid > 0) || grid > 2147483647.0) return 0;
  return static_cast<QX_TInt32>(grid);
}

}  // namespace

extern "C" bool __QX_INITIALIZATION_FUNCTION_ACQ_CT_CONSUMER__() {
  // Set only after both initialisations succeed, so a failed attempt is tried again on the next
  // call.
  static bool done = false;
  if (done) return true;
  if (!__QX_INITIALIZATION_FUNCTION_ACQUIRE__() || !__QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__()) return false;
  done = true;
  return true;
}

// The result goes into the LEVEL header key, and for 3 and 4 it is also the number of planes
// written. Level 0 means one plane, level 1 takes as many as the source has, and -1 makes
// WriteImage refuse the image.
int ACQ_CTColourLevel(QX_TUInt32 encoding) {
  switch (encoding) {
    case 1:  // Bitmap
    case 2:  // Colored
    case 6:  // Intensity
    case 7:  // Grayscale
      return 0;
    case 8:   // NamedIntensity
    case 16:  // NamedMultichannel
      return 1;
    case 10:
      return 3;  // Rgb
    case 11:
      return 4;  // Cmyk
    default:
      return -1;
  }
}

ACQ_TCTConsumer::ACQ_TCTConsumer(const QX_TURL& url) {
  if (url.GetScheme() == QX_TString("embed")) IOG_RAISE(ACQ_ECTConsumerEmbeddedURLNotAllowed());
  target = url.GetLocalName().ToUTF8();
}

ACQ_TCTConsumer::~ACQ_TCTConsumer() = default;

// The written flag outlives the call, so a second AddPipe on the same consumer also skips its
// pixel data. It is set after WriteImage returns; an exception leaves it unset.
void ACQ_TCTConsumer::AddPipe(ACQ_TPipeFactory& factory, QX_TInt16 genident, const QX_TString& description) {
  LWQ_Trace(ACQ_kTraceMask, 16, "ACQ_TCTConsumer::AddPipe(this=%p, genident=%d, %s)\n", static_cast<void*>(this),
            genident, description.ToUTF8());
  for (QX_TUInt8 i = 0; i < factory.GetNumberOfPipes(); ++i) {
    ACQ_TDataTransfer* pipe = factory.GetPipe(i);
    if (!pipe) continue;
    if (pipe->DataInfo()->producertype != ACQ_cPixelDataProducer) {
      LWQ_Log("ACQ_TCTConsumer: masks are not written to CT display images");
      continue;
    }
    if (written) {
      LWQ_Log("ACQ_TCTConsumer: a CT file holds one image; further pixel data is not written");
      continue;
    }
    WriteImage(*pipe, genident, description);
    written = true;
  }
}

// All checks on the transfer come before the lock and the first file access, so a refused image
// creates nothing on disk.
void ACQ_TCTConsumer::WriteImage(ACQ_TDataTransfer& transfer, QX_TInt16 genident, const QX_TString& description) {
  const ACQ_TDataInfo& data = *transfer.DataInfo();
  if (data.transfertype != ACQ_cLineByLine)
    IOG_RAISE(ACQ_ECTConsumerInvalidTransferMode(QX_TString("Only line by line transfer is supported!"),
                                                 Name(ACQ_TransferTypeText(data.transfertype))));
  if (transfer.ImageFlags() & 4)
    IOG_RAISE(ACQ_ECTConsumerTransferSegmentsNotSupported(QX_TString("Transfer of image segments is not supported!")));
  const ACQ_TPlaneInfo& planes = *transfer.PlaneInfo();
  if (planes.alpha != 0)
    IOG_RAISE(ACQ_ECTConsumerAlphaChannelNotSupported(QX_TString("Alpha channel is not supported!")));
  if (planes.compression != ACQ_cNoCompress)
    IOG_RAISE(ACQ_ECTConsumerCompressionNotSupported(QX_TString("Compression type is not supported!"),
                                                     Name(ACQ_CompressTypeText(planes.compression))));
  if (planes.interleave != ACQ_cLineInterleaved && planes.interleave != ACQ_cPixelInterleaved)
    IOG_RAISE(ACQ_ECTConsumerInterleaveNotSupported(QX_TString("This interleaving is not supported!"),
                                                    Name(ACQ_InterleavedTypeText(planes.interleave))));
  const QX_TUInt32 encoding = transfer.ChannelEncoding();
  const int level = ACQ_CTColourLevel(encoding);
  if (level < 0)
    IOG_RAISE(ACQ_ECTConsumerColorEncNotSupported(QX_TString("This colour encoding is not supported!"),
                                                  Name(IOB_ChannelEncodingName(static_cast<QX_TInt32>(encoding)))));
  // Planes beyond count are ignored: an Rgb source with four planes has its first three written.
  const int count = level == 0 ? 1 : level == 1 ? planes.Count() : level;
  if (count < 1 || planes.Count() < count)
    IOG_RAISE(ACQ_ECTConsumerColorEncNotSupported(QX_TString("The image has fewer planes than its colours need"),
                                                  Name(IOB_ChannelEncodingName(static_cast<QX_TInt32>(encoding)))));
  for (int c = 0; c < count; ++c)
    if (planes[static_cast<QX_TUInt16>(c)].nrbits != 8)
      IOG_RAISE(ACQ_ECTConsumerInvalidPlaneWidth(QX_TString("Images must have 8 bits per plane!")));

  const ACQ_TImageInfo& image = *transfer.ImageInfo();
  const QX_TUInt32 rows = image.rows, columns = image.columns;
  // The upper limit keeps the later casts to int32_t from changing the value.
  if (rows == 0 || columns == 0 || rows > 0x7FFFFFFFu || columns > 0x7FFFFFFFu)
    IOG_RAISE(ACQ_ECTConsumer(QX_TString("A CT image has at least one row and one column")));
  // Element steps of each plane in its buffer: 1 for one buffer per plane.
  std::vector<std::size_t> steps(static_cast<std::size_t>(count), 1);
  // The increment is in bits: 24 for packed 8-bit RGB gives a step of 3.
  if (planes.interleave == ACQ_cPixelInterleaved)
    for (int c = 0; c < count; ++c) steps[c] = std::max<std::size_t>(1, planes[static_cast<QX_TUInt16>(c)].inc / 8u);

  std::lock_guard<std::mutex> lock(LibraryLock());
  Temporary temporary;
  {
    // The temporary shares the target's folder so that the final rename stays within one file
    // system. The 3 passed to mkstemps is the length of ".ct", which has to follow the X's.
    std::string pattern = target + ".XXXXXX.ct";
    const int fd = ::mkstemps(pattern.data(), 3);
    if (fd < 0) WriteFailed(target, "Creating");
    ::close(fd);
    temporary.name = pattern;
  }
  // Declared after the temporary and the lock, so it is destroyed before them: the library drops
  // the image first, then the file is unlinked, then the next writer may start.
  OpenImage image_open;
  const auto ncols = static_cast<int32_t>(columns);
  if (ct_lp_openw(temporary.name.c_str(), ncols, 8, count, 0) != 2) WriteFailed(target, "Creating");
  image_open.open = true;
  gro_set_header_key("NROWS", static_cast<int32_t>(rows));
  gro_set_header_key("NCOLS", ncols);
  gro_set_header_key("LEVEL", level);
  gro_set_header_key("COLORS", level == 1 ? count : 0);
  gro_set_header_key("GENIDENT", genident);
  gro_set_header_key("GUPI", kGridUnitsPerInch);
  gro_set_header_key("VSIZE", GridUnits(image.vrealsize, data.units));
  gro_set_header_key("HSIZE", GridUnits(image.hrealsize, data.units));
  // Rotation 3, for example, is stored as 0x3000; for rotation 0 the key is not set.
  if (image.rotation >= 1 && image.rotation <= 7) gro_set_header_key("FLAGS", image.rotation * 0x1000);
  if (!description.IsEmpty()) {
    std::string text = description.ToUTF8();
    // The limit counts UTF-8 bytes, not characters.
    text.resize(std::min<std::size_t>(text.size(), 63));
    gro_set_header_text("DESCR", text.c_str());
  }

  std::vector<QX_TUInt8> line(columns);
  struct List {
    ACQ_TBufferList* list = nullptr;  // the transfer's lines, ours once handed out
    ~List() { delete list; }
  } lines;
  // A reference, so whatever GetNext stores here is what the guard deletes, even when an exception
  // ends the loop.
  ACQ_TBufferList*& list = lines.list;
  LWQ_Progress(0);
  QX_TUInt32 done = 0, sinceReport = 0;
  while (done < rows) {
    if (transfer.GetNext(list) == 0 || !list) {
      IOG_RAISE(ACQ_ECTConsumer(QX_TString(
          (std::string("The pipe ended after ") + std::to_string(done) + " of " + std::to_string(rows) + " rows")
              .c_str())));
    }
    // Each row goes out as one line per plane. Packed samples are first gathered into the line
    // buffer: with step 3, column 2 is read from src[6].
    for (int c = 0; c < count; ++c) {
      const QX_TUInt8* src = (*list)[static_cast<QX_TUInt32>(c)];
      const std::size_t step = steps[static_cast<std::size_t>(c)];
      const QX_TUInt8* out = src;
      if (step != 1) {
        for (QX_TUInt32 x = 0; x < columns; ++x) line[x] = src[x * step];
        out = line.data();
      }
      if (ct_lp_write_line(out, ncols) != 0) WriteFailed(target, "Writing");
    }
    ++done;
    // With 100 rows this reports on every sixth row, and with fewer than 20 on every row. A stop
    // request is noticed only here.
    if (++sinceReport > rows / 20) {
      // The 64-bit factor keeps the product from overflowing on very tall images.
      LWQ_Progress(static_cast<int>(done * 100ull / rows));
      // An interrupted image is dropped: the file that was there stays.
      if (LWQ_StopRequested()) return;
      sinceReport = 0;
    }
  }
  LWQ_Progress(100);
  // Cleared before closing, so the guard does not discard an image that ct_lp_close has already
  // dealt with, even if closing fails.
  image_open.open = false;
  if (ct_lp_close() != 0) WriteFailed(target, "Writing");
  if (std::rename(temporary.name.c_str(), target.c_str()) != 0) WriteFailed(target, "Renaming the image to");
  // Disarms the guard, since the file now lives under the target's name. A failed rename never
  // gets here, and the temporary is then removed.
  temporary.name.clear();
}
