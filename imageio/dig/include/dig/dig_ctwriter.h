// The CT writer of display images: the end of an acquisition pipe that writes the pixel data of
// a pipe factory's first pixel-data pipe as a native CT file through the kernel's CT/LP file
// library (one 8-bit line per plane, with the row-offset table the library keeps).
//
// The header holds the rows, columns, colour level of the encoding (0 gray, 1 named inks with
// their count in COLORS, 3 RGB, 4 CMYK), the generator identifier, the real size in grid units
// (254000 per inch), the rotation flags (rotation x 0x1000) and the description. The bytes are
// written as the pipe delivers them: the display-image pipe has already set the dot values.
//
// The image is written under a temporary name beside the target and renamed over it only when
// the file closed well; a refused pipe, a failed write, an exception of the pipe or an
// interrupt discards it, so the file that was there before stays. Pixel masks and line-work masks are not written
// (the library holds no images inside a CT file yet): they are passed over with a log line.
#pragma once

#include <acquire/acq_pipe.h>

#include <QXTypes/qx_turl.h>

#include <string>

class ACQ_TCTConsumer {
 public:
  // "embed" URLs raise ACQ_ECTConsumerEmbeddedURLNotAllowed, other non-file URLs QX_ENotALocalURL.
  explicit ACQ_TCTConsumer(const QX_TURL& output);
  ACQ_TCTConsumer(const ACQ_TCTConsumer&) = delete;
  ACQ_TCTConsumer& operator=(const ACQ_TCTConsumer&) = delete;
  ~ACQ_TCTConsumer();

  // Writes the factory's first pixel-data pipe; raises ACQ_ECTConsumer* for data a CT cannot
  // hold and ACQ_ECTConsumer for a failed write. Answers without writing when an interrupt
  // was asked for (LWQ_StopRequested) while the lines were written.
  void AddPipe(ACQ_TPipeFactory& factory, QX_TInt16 genident, const QX_TString& description);

  const std::string& Target() const { return target; }

 private:
  void WriteImage(ACQ_TDataTransfer& transfer, QX_TInt16 genident, const QX_TString& description);

  std::string target;  // UTF-8 name of the file
  bool written = false;
};

// Module start of the CT writer: the acquisition pipe and its basic filters; true once started.
extern "C" bool __QX_INITIALIZATION_FUNCTION_ACQ_CT_CONSUMER__();

// The colour level of the CT header for a channel encoding; -1 for one a CT cannot hold.
int ACQ_CTColourLevel(QX_TUInt32 encoding);
