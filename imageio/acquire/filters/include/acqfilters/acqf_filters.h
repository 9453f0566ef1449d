// The basic filters of the acquisition pipe, which the pipe factory inserts during format
// negotiation (and clients may create by name): plane selection, interleaving (bytes, 16-bit
// units and 1-bit planes, the latter table-driven for 2 to 8 planes), index to true colour,
// compression into and out of the run formats, rectangle selection and the alpha plane.
// Each registers its creator and its flags record under its class name when the module starts.
#pragma once

#include <acquire/acq_filter.h>

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

// Starts the acquisition library and registers the six basic filters. Remembers only success.
extern "C" bool __QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__();

// ---- Plane selection ------------------------------------------------------------------------

// Keeps one plane: a single-plane, line-interleaved output of the chosen plane's samples.
class ACQF_TPlaneSelection : public ACQ_TFilter {
  QX_DECLARE_CLASS(ACQF_TPlaneSelection)

 public:
  ACQF_TPlaneSelection() : ACQF_TPlaneSelection(nullptr, 0, true) {}
  // `ordinal`: the number is a plane's index field; else an ink number (a plane position).
  ACQF_TPlaneSelection(ACQ_TDataTransfer* previous, QX_TUInt8 number, bool ordinal);
  ~ACQF_TPlaneSelection() override;

  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  QX_TInt32 SkipNext(ACQ_TBufferList*& bufferlist, QX_TUInt32 nrlines) override;
  bool Restart() override;
  QX_TUInt32 SourceLinesPerLine() override;

  static ACQ_TFilter* Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters);
  static const ACQ_TFilterFlags* Flags();
  static bool InitialiseClass();

 private:
  // Skips the transfers of the planes before the selected one; false when the input ended.
  bool DoPendingSkip();
  void Copy(const QX_TUInt8* source, ACQ_TBufferList& target, QX_TUInt32 elements);

  QX_TUInt16 planecount = 0;
  QX_TUInt16 selected = 0;
  QX_TUInt8 bits = 0;
  QX_TUInt32 step = 0;
  QX_TUInt32 offset = 0;
  QX_TUInt32 delivered = 0;
  QX_TUInt32 transfersperplane = 0;
  bool skippending = false;
  QX_TInt32 compression = 0;
  QX_TInt32 interleaving = 0;
  ACQ_TBufferList* privatelist = nullptr;
};

// ---- Interleaving ---------------------------------------------------------------------------

// Between pixel- and line-interleaved data, in either direction, for 8-bit samples; the
// subclasses take 16-bit and 1-bit samples.
class ACQF_TInterleaved : public ACQ_TFilter {
  QX_DECLARE_CLASS(ACQF_TInterleaved)

 public:
  ACQF_TInterleaved() : ACQF_TInterleaved(nullptr, ACQ_cLineInterleaved) {}
  ACQF_TInterleaved(ACQ_TDataTransfer* previous, QX_TInt32 wanted);
  ~ACQF_TInterleaved() override;

  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  QX_TInt32 SkipNext(ACQ_TBufferList*& bufferlist, QX_TUInt32 nrlines) override;
  // Pixel-interleaved private list -> line-interleaved output, and back.
  virtual void Split(ACQ_TBufferList& out, QX_TUInt32 elements);
  virtual void Merge(ACQ_TBufferList& out, QX_TUInt32 elements);

  bool IsPassThrough() const { return passthrough; }
  static ACQ_TFilter* Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters);
  static const ACQ_TFilterFlags* Flags();
  static bool InitialiseClass();

 protected:
  // The start of each input plane (by index) in the private list.
  const QX_TUInt8* InputPlane(QX_TUInt32 i) const;

  bool passthrough = false;
  ACQ_TBufferList* privatelist = nullptr;
  QX_TUInt16 planes = 0;
};

class ACQF_TInterleaved_16bit : public ACQF_TInterleaved {
  QX_DECLARE_CLASS(ACQF_TInterleaved_16bit)

 public:
  ACQF_TInterleaved_16bit() : ACQF_TInterleaved_16bit(nullptr, ACQ_cLineInterleaved) {}
  ACQF_TInterleaved_16bit(ACQ_TDataTransfer* previous, QX_TInt32 wanted);
  ~ACQF_TInterleaved_16bit() override;
  void Split(ACQ_TBufferList& out, QX_TUInt32 elements) override;
  void Merge(ACQ_TBufferList& out, QX_TUInt32 elements) override;
};

// 1-bit samples, bit by bit (1 plane, 9 planes and more). Bits run from the most significant
// bit of a byte; the spare low bits of a line's last byte are 0 in both directions.
class ACQF_TInterleaved_Bitmap : public ACQF_TInterleaved {
  QX_DECLARE_CLASS(ACQF_TInterleaved_Bitmap)

 public:
  ACQF_TInterleaved_Bitmap() : ACQF_TInterleaved_Bitmap(nullptr, ACQ_cLineInterleaved) {}
  ACQF_TInterleaved_Bitmap(ACQ_TDataTransfer* previous, QX_TInt32 wanted);
  ~ACQF_TInterleaved_Bitmap() override;
  void Split(ACQ_TBufferList& out, QX_TUInt32 elements) override;
  void Merge(ACQ_TBufferList& out, QX_TUInt32 elements) override;

  // Merge tables of planes 0 to n-1: entry x of plane i spreads the 8 pixels of an input byte
  // to their stream positions k x n + i within the group's n output bytes (bytes 0 to 7 of the
  // 64-bit entry, byte 0 lowest). ACQF_EInvalidNumberOfPlanes for 0 planes or more than 8.
  static void BuildMergeTables(QX_TUInt32 n, std::array<std::uint64_t, 256>* tables);
  // Plane masks of every input byte position k of a pixel-interleaved group, and the split
  // tables: entry x of position k gathers the masked bits of x to their pixels.
  static void BuildSplitTables(QX_TUInt32 n, QX_TUInt8 masks[8][8], std::array<QX_TUInt8, 256>* tables);
  void InitRefTables(QX_TUInt32 n);

 protected:
  // The last group (1 to 8 pixels), bit by bit, and its padding.
  void SplitTail(ACQ_TBufferList& out, QX_TUInt32 elements, QX_TUInt32 fromGroup);
  void MergeTail(ACQ_TBufferList& out, QX_TUInt32 elements, QX_TUInt32 fromGroup);
  // Table-driven conversion of the whole groups, then the tail.
  void MergeByTables(ACQ_TBufferList& out, QX_TUInt32 elements, const std::array<std::uint64_t, 256>* tables);
  void SplitByTables(ACQ_TBufferList& out, QX_TUInt32 elements, const QX_TUInt8 (*masks)[8],
                     const std::array<QX_TUInt8, 256>* tables);

  std::array<std::uint64_t, 256> mergetables[8]{};
};

class ACQF_TInterleaved_Bitmap_2or3 : public ACQF_TInterleaved_Bitmap {
  QX_DECLARE_CLASS(ACQF_TInterleaved_Bitmap_2or3)

 public:
  ACQF_TInterleaved_Bitmap_2or3() : ACQF_TInterleaved_Bitmap_2or3(nullptr, ACQ_cLineInterleaved) {}
  ACQF_TInterleaved_Bitmap_2or3(ACQ_TDataTransfer* previous, QX_TInt32 wanted);
  ~ACQF_TInterleaved_Bitmap_2or3() override;
  void Split(ACQ_TBufferList& out, QX_TUInt32 elements) override;
  void Merge(ACQ_TBufferList& out, QX_TUInt32 elements) override;

 private:
  QX_TUInt8 masks[8][8]{};
  std::array<QX_TUInt8, 256> splittables[8]{};
};

class ACQF_TInterleaved_Bitmap_5to8 : public ACQF_TInterleaved_Bitmap {
  QX_DECLARE_CLASS(ACQF_TInterleaved_Bitmap_5to8)

 public:
  ACQF_TInterleaved_Bitmap_5to8() : ACQF_TInterleaved_Bitmap_5to8(nullptr, ACQ_cLineInterleaved) {}
  ACQF_TInterleaved_Bitmap_5to8(ACQ_TDataTransfer* previous, QX_TInt32 wanted);
  ~ACQF_TInterleaved_Bitmap_5to8() override;
  void Split(ACQ_TBufferList& out, QX_TUInt32 elements) override;
  void Merge(ACQ_TBufferList& out, QX_TUInt32 elements) override;

 private:
  QX_TUInt8 masks[8][8]{};
  std::array<QX_TUInt8, 256> splittables[8]{};
};

// 1-bit CMYK: tables built once per process and shared by every filter.
class ACQF_TInterleaved_Bitmap_CMYK : public ACQF_TInterleaved_Bitmap {
  QX_DECLARE_CLASS(ACQF_TInterleaved_Bitmap_CMYK)

 public:
  ACQF_TInterleaved_Bitmap_CMYK() : ACQF_TInterleaved_Bitmap_CMYK(nullptr, ACQ_cLineInterleaved) {}
  ACQF_TInterleaved_Bitmap_CMYK(ACQ_TDataTransfer* previous, QX_TInt32 wanted);
  ~ACQF_TInterleaved_Bitmap_CMYK() override;
  void Split(ACQ_TBufferList& out, QX_TUInt32 elements) override;
  void Merge(ACQ_TBufferList& out, QX_TUInt32 elements) override;

  static void InitCMYKRefTables();
  static bool InitialiseClass();
};

// ---- Index to true colour -------------------------------------------------------------------

// A palette image (one index plane, optionally an 8-bit alpha plane) to one 8-bit plane per ink.
class ACQF_TIndex2TrueColor : public ACQ_TFilter {
  QX_DECLARE_CLASS(ACQF_TIndex2TrueColor)

 public:
  ACQF_TIndex2TrueColor() : ACQF_TIndex2TrueColor(nullptr, ACQ_cLineInterleaved) {}
  ACQF_TIndex2TrueColor(ACQ_TDataTransfer* previous, QX_TInt32 interleaving);
  ~ACQF_TIndex2TrueColor() override;

  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  QX_TInt32 SkipNext(ACQ_TBufferList*& bufferlist, QX_TUInt32 nrlines) override;

  static ACQ_TFilter* Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters);
  static const ACQ_TFilterFlags* Flags();
  static bool InitialiseClass();

 private:
  ACQ_TBufferList* privatelist = nullptr;
  bool hasalpha = false;
  std::unique_ptr<QX_TUInt8*[]> planepointers;  // one write pointer per output plane
};

// ---- Compression ----------------------------------------------------------------------------

// The run formats of a line, as free functions so that their bounds can be tested directly.
// Every word is a 32-bit integer in native byte order.
//
// Transitions4: word 0 = the number of words that follow, then (start, end) of each run of set
// pixels. `capacity` is the words the output may hold after word 0.
QX_TUInt32 ACQ_EncodeTransitions4(const QX_TUInt8* bits, QX_TUInt32 pixels, bool msbfirst, std::uint32_t* out,
                                  QX_TUInt32 capacity);
// ColorTransitions44: word 0 = K pairs (value, end); the trailing run of 0 is left out.
// `size` is 1, 2 or 4 bytes per element; `capacity` the pairs the output may hold.
QX_TUInt32 ACQ_EncodeColorTransitions44(const QX_TUInt8* elements, QX_TUInt32 count, QX_TUInt32 size,
                                        std::uint32_t* out, QX_TUInt32 capacity);
// ColorTransitionsN4: a count R, then R records of `n` colour bytes and a 32-bit end, decoded
// into `pixels` pixels of n bytes. Reads at most `inputSize` bytes; ends are clipped to the
// line and a record ending before the one before it is skipped; pixels after the last end
// are cleared. Answers the records used.
QX_TUInt32 ACQ_DecodeColorTransitionsN4(const QX_TUInt8* input, QX_TUInt32 inputSize, QX_TUInt32 n, QX_TUInt8* out,
                                        QX_TUInt32 pixels);

class ACQF_TCompress : public ACQ_TFilter {
  QX_DECLARE_CLASS(ACQF_TCompress)

 public:
  ACQF_TCompress() : ACQF_TCompress(nullptr) {}
  explicit ACQF_TCompress(ACQ_TDataTransfer* previous);
  ~ACQF_TCompress() override;

  QX_TInt32 SkipNext(ACQ_TBufferList*& bufferlist, QX_TUInt32 nrlines) override;

  static ACQ_TFilter* Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters);
  static const ACQ_TFilterFlags* Flags();
  static bool InitialiseClass();

 protected:
  ACQ_TBufferList* privatelist = nullptr;
  bool passthrough = false;
};

class ACQF_TCompressTransitions4 : public ACQF_TCompress {
  QX_DECLARE_CLASS(ACQF_TCompressTransitions4)

 public:
  ACQF_TCompressTransitions4() : ACQF_TCompressTransitions4(nullptr) {}
  explicit ACQF_TCompressTransitions4(ACQ_TDataTransfer* previous);
  ~ACQF_TCompressTransitions4() override;
  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  static const ACQ_TFilterFlags* OwnFlags();
};

class ACQF_TCompressColorTransitions44 : public ACQF_TCompress {
  QX_DECLARE_CLASS(ACQF_TCompressColorTransitions44)

 public:
  ACQF_TCompressColorTransitions44() : ACQF_TCompressColorTransitions44(nullptr) {}
  explicit ACQF_TCompressColorTransitions44(ACQ_TDataTransfer* previous);
  ~ACQF_TCompressColorTransitions44() override;
  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  static const ACQ_TFilterFlags* OwnFlags();
};

class ACQF_TCompressColorTransitionsN4 : public ACQF_TCompress {
  QX_DECLARE_CLASS(ACQF_TCompressColorTransitionsN4)

 public:
  ACQF_TCompressColorTransitionsN4() : ACQF_TCompressColorTransitionsN4(nullptr) {}
  explicit ACQF_TCompressColorTransitionsN4(ACQ_TDataTransfer* previous);
  ~ACQF_TCompressColorTransitionsN4() override;
  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  static const ACQ_TFilterFlags* OwnFlags();

 private:
  QX_TInt32 colorsize = 0;
};

// ---- Rectangle selection --------------------------------------------------------------------

class ACQF_TRectSelection : public ACQ_TFilter {
  QX_DECLARE_CLASS(ACQF_TRectSelection)

 public:
  ACQF_TRectSelection() : ACQF_TRectSelection(nullptr, 0, 0, 0, 0, 0) {}
  ACQF_TRectSelection(ACQ_TDataTransfer* previous, QX_TDouble top, QX_TDouble left, QX_TDouble height, QX_TDouble width,
                      QX_TInt32 units);
  ~ACQF_TRectSelection() override;

  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  QX_TInt32 SkipNext(ACQ_TBufferList*& bufferlist, QX_TUInt32 nrlines) override;
  bool Restart() override;
  QX_TUInt32 SourceLinesPerLine() override;

  static ACQ_TFilter* Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters);
  static const ACQ_TFilterFlags* Flags();
  static bool InitialiseClass();

  QX_TUInt32 RowOffset() const { return rowoffset; }
  QX_TUInt32 ColumnOffset() const { return columnoffset; }
  QX_TUInt32 Height() const { return height; }
  QX_TUInt32 Width() const { return width; }

 private:
  // Skips to the first selected row; false when the previous ended.
  bool SkipToSelection(QX_TInt32& result);
  // After the last selected row of a plane: on to the next plane. False when it ended.
  bool NextPlane(QX_TInt32& result);
  void Crop(ACQ_TBufferList& out);

  ACQ_TBufferList* privatelist = nullptr;
  bool passthrough = false;
  bool planeinterleaved = false;
  QX_TUInt32 rowoffset = 0, columnoffset = 0, height = 0, width = 0;
  QX_TUInt32 elementsize = 0;
  QX_TInt32 colorsize = 0;
  QX_TUInt8 planecounter = 0;
  QX_TInt32 compression = 0;
  QX_TUInt8 nrbits = 0;
};

// ---- Alpha plane ----------------------------------------------------------------------------

class ACQF_TAlphaPlane : public ACQ_TFilter {
  QX_DECLARE_CLASS(ACQF_TAlphaPlane)

 public:
  ACQF_TAlphaPlane() : ACQF_TAlphaPlane(nullptr, 1, 0, false) {}
  ACQF_TAlphaPlane(ACQ_TDataTransfer* previous, QX_TInt32 dstAlphaPlane, QX_TUInt8 background,
                   bool ignorePremultiplied);
  ~ACQF_TAlphaPlane() override;

  QX_TInt32 GetNext(ACQ_TBufferList*& bufferlist) override;
  QX_TInt32 SkipNext(ACQ_TBufferList*& bufferlist, QX_TUInt32 nrlines) override;

  static ACQ_TFilter* Creator(ACQ_TDataTransfer* previous, const QX_TDict& parameters);
  static const ACQ_TFilterFlags* Flags();
  static bool InitialiseClass();
  // multiply[j][k] = round(j x k / 255); divide[j][k] = round(j / k x 255), 255 for j >= k.
  static QX_TUInt8 Multiply(QX_TUInt8 j, QX_TUInt8 k);
  static QX_TUInt8 Divide(QX_TUInt8 j, QX_TUInt8 k);

 private:
  bool passthrough = false;
  QX_TUInt16 inplanes = 0, outplanes = 0, colourplanes = 0, alphaindex = 0;
  QX_TInt32 conversion = 0;  // 0 none, 1 premultiply, 2 de-premultiply
  QX_TUInt8 background = 0;
  ACQ_TBufferList* privatelist = nullptr;
  std::unique_ptr<IOB_IBuffer> dummyalpha;
  std::vector<IOB_IBuffer*> bufferarray;  // not owned: the caller's buffers and the dummy
};
