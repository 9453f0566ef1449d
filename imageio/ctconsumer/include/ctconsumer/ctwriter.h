// The CT and LP writer: the CT consumer's only access to its output file. It codes pixel rows
// as CT line records or LP rows, writes the header blocks and raw sections the consumer fills,
// reads a header back, and answers the bytes each row took (from which the consumer builds the
// table of row offsets).
//
// The file is written to a temporary beside the target. The consumer calls Keep once its main
// image is complete and Close when the file is complete; Close then puts the temporary in place
// of the target. Without Keep (the main image failed), after Discard, after a failed write or a
// failed Close, and when the writer is destroyed without Close, the temporary is removed and the
// target stays as it was.
#pragma once

#include <ioglue/iog_exceptions.h>

#include <QXTypes/qx_tstring.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

struct CTLP_CT_CODER;
struct CTLP_LP_CODER;

#define CTW_EXCEPTION_FAMILY(X)                          \
  X(ECTWriter, QX_EException)                            \
  X(ECTWriter_CannotOpenFile, ECTWriter)                 \
  X(ECTWriter_CannotInitialise, ECTWriter)               \
  X(ECTWriter_NotCreated, ECTWriter)                     \
  X(ECTWriter_NotInitialised, ECTWriter)                 \
  X(ECTWriter_MaxNumberOfTransitionsExceeded, ECTWriter) \
  X(ECTWriter_CannotWrite, ECTWriter)

CTW_EXCEPTION_FAMILY(QX_DECLARE_EXCEPTION)

class TCTWriter {
 public:
  // Raises ECTWriter_CannotOpenFile ("Cannot open file for writing!", the name as data).
  // Raises ECTWriter_CannotInitialise ("Cannot initialize ctlp writer!") when a trial CT coder
  // cannot be made on the file.
  explicit TCTWriter(const QX_TString& name);
  // Removes the temporary when Close was not called.
  TCTWriter(const TCTWriter&) = delete;
  TCTWriter& operator=(const TCTWriter&) = delete;
  ~TCTWriter();

  // CT: rows of up to `count` samples. LP: a run buffer of `count` 32-bit slots, mode 0
  // (positions of set pixels, bitmaps) or 1 (value runs, indexed images); another mode raises
  // ECTWriter_CannotInitialise.
  void Initialise(QX_TUInt32 count, bool ct, QX_TUInt8 lpmode = 0);
  // Ends the image: for LP the largest entry count of one row (the TRANS field), else 0.
  QX_TInt32 Finish();

  // Each returns the bytes the row took in the file, its length prefix included.
  QX_TInt32 WriteCTLine(const QX_TUInt8* samples, QX_TInt32 count, QX_TUInt16 stride);
  // From `count` samples of 8 (or 16) bits, or a ready transition list (a 32-bit entry count,
  // then the entries). Too many value changes raise ECTWriter_MaxNumberOfTransitionsExceeded.
  QX_TInt32 WriteLPLine(const void* row, QX_TInt32 count, bool ready, bool sixteen);
  // From a 1-bit row (most significant bit first) of `count` pixels, or a ready list. A row
  // with more runs than the run buffer holds is cut to the runs that fit.
  QX_TInt32 WriteLPBitmapLine(const void* row, QX_TInt32 count, bool ready);

  void WriteCTHeader(const QX_TUInt8* header, QX_TUInt32 position) { WriteHeader(header, position); }
  void WriteLPHeader(const QX_TUInt8* header, QX_TUInt32 position) { WriteHeader(header, position); }
  void WriteLCHeader(const QX_TUInt8* header, QX_TUInt32 position) { WriteHeader(header, position); }
  // Reads up to 512 bytes at the position (the rest zeroed); true when they begin "I1" / "H1".
  bool ReadCTHeader(QX_TUInt8* header, QX_TUInt32 position) { return ReadHeader(header, position, 0x3149); }
  bool ReadLPHeader(QX_TUInt8* header, QX_TUInt32 position) { return ReadHeader(header, position, 0x3148); }
  QX_TUInt32 Seek(QX_TUInt32 position);
  // One integer in the GRO record encoding: 7-bit groups, most significant first.
  QX_TInt32 WriteNumber(QX_TInt32 value);
  QX_TInt32 WriteU16(QX_TUInt16 value);
  QX_TInt32 WriteU32(QX_TUInt32 value);
  QX_TInt32 WriteBytes(const void* data, QX_TInt32 size);

  // The value runs of one row into the run buffer (pairs value, end; a last run of 0 is not
  // listed): the number of runs. A row with capacity / 2 or more value changes raises.
  QX_TInt32 MakeTransitions8(const QX_TUInt8* samples, QX_TInt32 n);
  QX_TInt32 MakeTransitions16(const QX_TUInt16* samples, QX_TInt32 n);
  const std::vector<QX_TInt32>& RunBuffer() const { return runs; }

  void Keep() { keep = true; }
  void Discard() { keep = false; }
  // Ends the file. Kept and written without fault, it is flushed to the disk and put in place of
  // the target; otherwise the temporary is removed. A kept file that could not be completed
  // (a write, the flush or the rename failed) raises ECTWriter_CannotWrite ("Cannot write
  // file!", the name as data) after the temporary is removed. Later calls do nothing.
  void Close();
  // Gives the file up as not completed: raises ECTWriter_CannotWrite, and the file is not put
  // in place.
  [[noreturn]] void Fail();
  const std::string& Target() const { return target; }

 private:
  void CheckFile() const;
  // Writes all of the bytes or raises ECTWriter_CannotWrite; a failure is remembered, so that
  // the file is not put in place.
  void Put(const void* data, std::size_t size);
  void PlaceAt(QX_TUInt32 position);
  void Remove();
  void WriteHeader(const QX_TUInt8* header, QX_TUInt32 position);
  bool ReadHeader(QX_TUInt8* header, QX_TUInt32 position, int ident);
  long long Position() const;
  QX_TInt32 PutLPRow(const QX_TInt32* entries, QX_TInt32 count);
  QX_TInt32 WriteReadyList(const void* row);
  template <class T>
  QX_TInt32 MakeTransitions(const T* samples, QX_TInt32 n);

  std::vector<QX_TInt32> runs;
  QX_TUInt32 capacity = 0;
  std::vector<char> fileBuffer;  // the file's stream buffer while it is open
  std::FILE* file = nullptr;
  CTLP_CT_CODER* ctcoder = nullptr;
  CTLP_LP_CODER* lpcoder = nullptr;
  int lpmode = 0;
  std::string target, temporary;
  bool keep = false;
  bool failed = false;
};
