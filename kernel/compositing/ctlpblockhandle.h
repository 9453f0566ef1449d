// Raster block handles: the memory block handle of one rectangular block of raster data (rows,
// columns, planes, 1 or 8 bits). A block whose bytes are all equal is kept as one solid value
// without memory (8-bit readers read it through zero strides); other content that the pool
// takes away goes to a run-length encoded spill file named by a file-name template.
//
// Spill format (no header): a byte whose run has length 1 is written as itself; a run of n >= 2
// bytes X as X, X and n in base 128, most significant group first, bit 7 set on every count byte
// but the last. A count of more than five bytes or beyond the bytes still to fill, or a file
// that decodes to another length, is refused (line 218); a file ending inside a count or right
// after a repeated byte is refused (line 212).
#pragma once

#include <cstddef>
#include <cstdint>

#include "compositing/filenametemp.h"
#include "compositing/memblockpool.h"

enum : std::int32_t { kLWQ_LayoutUnknown = 0, kLWQ_LayoutPixel = 1, kLWQ_LayoutLine = 2, kLWQ_LayoutPlanar = 3 };

// The run-length encoder of the spill format: the encoded bytes go to flush in pieces of at most
// 65536 bytes (buffer of that size given by the caller); flush answers false to stop, and the
// encoder then answers false.
using LWQ_TSpillFlush = bool (*)(void* context, const std::uint8_t* bytes, std::size_t count, bool last);
bool LWQ_SpillEncode(const std::uint8_t* data, std::size_t size, std::uint8_t* buffer, std::size_t bufferSize,
                     LWQ_TSpillFlush flush, void* context);

// The decoder, fed the file in pieces of any size; it never writes past size bytes of out.
class LWQ_TSpillDecoder {
 public:
  LWQ_TSpillDecoder(std::uint8_t* out, std::size_t size) : fOut(out), fSize(size) {}
  // 0, or the error line (218) once the content would pass the end of out or a count is too long.
  int Feed(const std::uint8_t* in, std::size_t count);
  // After the last piece: 0 when exactly size bytes were decoded, 212 for a file ending inside a
  // count, 218 for another length.
  int Finish();
  std::size_t Written() const { return fWritten; }

 private:
  bool Put(std::uint8_t value, std::uint64_t count);

  std::uint8_t* fOut;
  std::size_t fSize, fWritten = 0;
  bool fPending = false, fInCount = false;
  std::uint8_t fByte = 0;
  int fCountBytes = 0;
  std::uint64_t fCount = 0;
  int fError = 0;
};

class LWQ_TCtLpBlockHandle : public LWQ_TMemoryBlockHandle {
 public:
  // Bits 1 stays 1, anything else means 8; layout 1 with 1 bit becomes 2. Solid with value 0,
  // no memory, no spill file. A size beyond 2^31 - 1 bytes raises ADT::TGenericException.
  LWQ_TCtLpBlockHandle(std::int32_t planes, std::int32_t rows, std::int32_t columns, std::int32_t bits,
                       std::int32_t layout, LWQ_TMemoryBlockPool* pool, LWQ_TFilenameTemplate* filenames,
                       bool solidReads);
  // Never the source's spill file; a source in memory or spilled is copied through the pool (a
  // lock answering none raises ADT::TGenericException, line 35 own lock or 45 the source's).
  LWQ_TCtLpBlockHandle(LWQ_TCtLpBlockHandle& other);
  ~LWQ_TCtLpBlockHandle() override;

  const std::uint8_t* LockForRead() override;
  std::uint8_t* LockForWrite() override;
  void Unlock() override;
  void Restore(std::uint8_t* buffer) override;
  void Save(const std::uint8_t* buffer) override;
  void CleanupFile() override;

  std::int32_t Rows() const { return fRows; }
  std::int32_t Columns() const { return fColumns; }
  std::int32_t Planes() const { return fPlanes; }
  std::int32_t Bits() const { return fBits; }
  std::int32_t Layout() const { return fLayout; }
  std::int32_t BytesPerLine() const { return fBits == 1 ? (fColumns - 1) / 8 + 1 : fColumns; }
  std::int32_t LineStride() const { return fLineStride; }
  std::int32_t PixelStride() const { return fPixelStride; }
  std::int32_t PlaneStride() const { return fPlaneStride; }
  bool IsSolid() const { return fSolid != 0; }
  std::uint8_t SolidValue() const { return fSolidValue; }
  std::uint32_t SpillInstance() const { return fInstance; }
  LWQ_TFilenameTemplate* Filenames() const { return fFilenames; }

 private:
  bool SolidReadable() const { return fSolid && fSolidReads && fBits == 8 && fLayout != kLWQ_LayoutUnknown; }
  bool RestoreFromSolid(std::uint8_t* buffer);
  void RestoreFromFile(std::uint8_t* buffer);
  void SaveToFile(const std::uint8_t* buffer);
  void SetStrides();

  std::uint32_t fInstance = 0;
  std::int32_t fRows, fColumns, fPlanes, fBits;
  std::int32_t fLineStride = 0, fPixelStride = 0, fPlaneStride = 0;
  LWQ_TFilenameTemplate* fFilenames;
  std::int32_t fLayout;
  std::uint8_t fSolidReads;
  std::uint8_t fSolid = 1, fSolidValue = 0;
  std::int32_t fSolidReadsOut = 0;
};
