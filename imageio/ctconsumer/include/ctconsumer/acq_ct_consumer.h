// The CT consumer: the end of an acquisition pipe that writes the images of one pipe factory
// into one native raster file. The first image is a pixel image, written as a CT image
// ("I1") or, for bitmaps and indexed images, as an LP image ("H1"); up to 15 further pixel
// images, pixel masks and line-work masks (LC images, "G1") follow it, and with more than one
// image an image table at the end of the file is recorded in the main header.
//
// Calling order: constructor, AddPipe (or the Add operations, the first a pixel image), Close,
// which completes the file (its image table) and puts it in place of the target, destructor.
// Every failure raises an exception of the ACQ_ECTConsumer family (the writer's ECTWriter
// family and the pipe's exceptions pass through); the failed image is not counted. A consumer
// destroyed without Close completes the file as Close does but cannot report a failure; either
// way a file that could not be completed never replaces the target.
#pragma once

#include <acquire/acq_pipe.h>

#include <QXTypes/qx_turl.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "ctconsumer/ctwriter.h"

// The table of row offsets of one CT image: entry row x colors + plane is the offset of that
// coded plane row from the start of the pixel data.
class TOR {
 public:
  TOR(QX_TUInt32 rows, QX_TUInt32 colors);
  ~TOR();
  TOR(const TOR&) = delete;
  TOR& operator=(const TOR&) = delete;
  // Raises ACQ_ECTConsumerTOROutOfRange for an entry outside the table.
  void SetLine(QX_TUInt32 row, QX_TUInt32 plane, QX_TUInt32 offset);
  QX_TUInt32 Count() const { return count; }
  QX_TUInt32 Entry(QX_TUInt32 i) const { return entries.at(i); }

 private:
  QX_TUInt32 colors;
  QX_TUInt32 count;
  std::vector<QX_TUInt32> entries;
};

// One entry of the image table, in memory (offset = file position of the image).
struct ACQ_TCTImageEntry {
  QX_TUInt16 type = 0;
  QX_TUInt16 subtype = 0;
  QX_TInt32 length = 0;
  QX_TInt32 offset = 0;
};

class ACQ_TCTConsumer {
 public:
  // Raises ACQ_ECTConsumerEmbeddedURLNotAllowed for a URL other than "file".
  ACQ_TCTConsumer(const QX_TURL& url, bool keepColour);
  ACQ_TCTConsumer(const ACQ_TCTConsumer&) = delete;
  ACQ_TCTConsumer& operator=(const ACQ_TCTConsumer&) = delete;
  ~ACQ_TCTConsumer();

  void AddPipe(ACQ_TPipeFactory& pipes, QX_TUInt16 genident, const QX_TString& description);
  void AddTransfer(ACQ_TDataTransfer& transfer, QX_TUInt32 usage, QX_TUInt16 genident, const QX_TString& description);
  void AddPixelMask(ACQ_TDataTransfer& transfer, QX_TUInt16 genident, const QX_TString& description);
  void AddLWMask(ACQ_TDataTransfer& transfer, bool clip, QX_TUInt16 genident, const QX_TString& description);
  QX_TUInt32 ProcessImage(ACQ_TDataTransfer& transfer, QX_TUInt32 position, QX_TUInt16 genident,
                          const QX_TString& description, bool mask);
  static bool InitializeCMS();
  // Gives up the file: the destructor then removes the temporary and leaves the target as it
  // was, for a caller whose later step failed or was interrupted after the main image.
  void Discard() { discarded = true; }
  // Completes the file and puts it in place of the target (after Discard, or without a main
  // image, removes the temporary and leaves the target as it was). When the image table or the
  // file cannot be written, the temporary is removed, the target stays as it was and
  // ECTWriter_CannotWrite is raised. Later calls do nothing; an image added after it raises
  // ECTWriter_NotCreated.
  void Close();

  // The CT writers: each answers the image's length in bytes.
  QX_TUInt32 ProcessGrayscale(ACQ_TDataTransfer& t, QX_TUInt32 pos, QX_TUInt16 gen, const QX_TString& d, bool mask);
  QX_TUInt32 ProcessRGB(ACQ_TDataTransfer& t, QX_TUInt32 pos, QX_TUInt16 gen, const QX_TString& d);
  QX_TUInt32 ProcessCMYK(ACQ_TDataTransfer& t, QX_TUInt32 pos, QX_TUInt16 gen, const QX_TString& d);
  QX_TUInt32 ProcessMultichannel(ACQ_TDataTransfer& t, QX_TUInt32 pos, QX_TUInt16 gen, const QX_TString& d);
  QX_TUInt32 ProcessNamedMultichannel(ACQ_TDataTransfer& t, QX_TUInt32 pos, QX_TUInt16 gen, const QX_TString& d);
  // The LP writers.
  QX_TUInt32 ProcessBitmap(ACQ_TDataTransfer& t, QX_TUInt32 pos, QX_TUInt16 gen, const QX_TString& d);
  QX_TUInt32 ProcessColored(ACQ_TDataTransfer& t, QX_TUInt32 pos, QX_TUInt16 gen, const QX_TString& d);
  QX_TUInt32 ProcessIndexedRGB(ACQ_TDataTransfer& t, QX_TUInt32 pos, QX_TUInt16 gen, const QX_TString& d);
  QX_TUInt32 ProcessIndexedCMYK(ACQ_TDataTransfer& t, QX_TUInt32 pos, QX_TUInt16 gen, const QX_TString& d);
  QX_TUInt32 ProcessNamedIndexed(ACQ_TDataTransfer& t, QX_TUInt32 pos, QX_TUInt16 gen, const QX_TString& d);
  // The line-work mask writer (an LC image of GRO contour records).
  QX_TUInt32 ProcessLWMask(ACQ_TDataTransfer& t, QX_TUInt32 pos, QX_TUInt16 gen, const QX_TString& d);

  // Writes the gradation tables at the current position: their size in bytes.
  QX_TUInt32 WriteGammaTables(ACQ_TDataTransfer& transfer, bool complemented);
  // The 36-byte ink record of ink `index`.
  void FillInkRecord(ACQ_TDataTransfer& transfer, QX_TUInt8 index, QX_TUInt8* record);
  static void DefaultInkPreview(const QX_TString& type, const QX_TString& name, QX_TUInt8* rgb);

  QX_TUInt8 ImageCount() const { return count; }
  const ACQ_TCTImageEntry& Entry(int i) const { return table.at(static_cast<std::size_t>(i)); }

 private:
  enum class Model { Grey, Rgb, Cmyk, Multi, Named };
  // With more than one image, the image table at the end and its place in the main header.
  void WriteImageTable();
  QX_TUInt32 WriteCT(ACQ_TDataTransfer& t, QX_TUInt32 pos, QX_TUInt16 gen, const QX_TString& d, Model model, bool mask);
  QX_TUInt32 WriteLP(ACQ_TDataTransfer& t, QX_TUInt32 pos, QX_TUInt16 gen, const QX_TString& d, int kind);
  void StartHeader(QX_TUInt8* header, int kind, QX_TUInt16 gen, const QX_TString& d, QX_TInt32 rotation);
  void SetGeometry(QX_TUInt8* header, ACQ_TDataTransfer& t, int kind, bool maskTicket);
  // The three variants: a CT image (its own ticket, or the pixel mask's), an LP image, an LC
  // image (the line-work mask's ticket).
  void SetCTGeometry(QX_TUInt8* header, ACQ_TDataTransfer& t, bool mask) { SetGeometry(header, t, 0, mask); }
  void SetLPGeometry(QX_TUInt8* header, ACQ_TDataTransfer& t) { SetGeometry(header, t, 1, false); }
  void SetLCGeometry(QX_TUInt8* header, ACQ_TDataTransfer& t) { SetGeometry(header, t, 2, true); }

  std::unique_ptr<TCTWriter> writer;
  QX_TInt32 total = 0;
  QX_TUInt8 count = 0;
  bool complemented = false;
  bool mainIsCT = false;
  std::array<ACQ_TCTImageEntry, 16> table{};
  bool keepColour = false;
  bool discarded = false;
  bool closed = false;
  // The consumer's colour-management session, for the names of book inks.
  bool cmsStarted = false;
};

// The module start: the base types, the image I/O base, detection, the pipe and its basic
// filters, then the classes of the consumer and the writer. Remembers only success.
// The registration step of the module start: the image I/O and pipe classes the module uses,
// then the writer's and the consumer's own, each descriptor initialised; false at the first
// failure (those initialised before stay so).
bool acq_ct_consumer_register_classes();
extern "C" bool __QX_INITIALIZATION_FUNCTION_ACQ_CT_CONSUMER__();
