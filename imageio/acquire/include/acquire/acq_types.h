// Acquisition data types: compressions, interleavings and the plane layout of a transfer.
#pragma once

#include <ioglue/iog_exceptions.h>

#include <ostream>
#include <vector>

enum ACQ_TCompressType : QX_TInt32 {
  ACQ_cNoCompress = 0,
  ACQ_cRunLength1 = 1,
  ACQ_cRunLength2 = 2,
  ACQ_cRunLength4 = 3,
  ACQ_cPackBits = 4,
  ACQ_cColorRunLength44 = 5,
  ACQ_cTransitions4 = 6,
  ACQ_cTarnoCT = 7,
  ACQ_cASCII85 = 8,
  ACQ_cColorTransitions44 = 9,
  ACQ_cColorRunLengthN4 = 10,
  ACQ_cColorTransitionsN4 = 11,
  ACQ_cUnknownCompress = 12,
};
const char* ACQ_CompressTypeText(QX_TInt32 value);

enum ACQ_TInterleavedType : QX_TInt32 {
  ACQ_cPixelInterleaved = 1,
  ACQ_cLineInterleaved = 2,
  ACQ_cPlaneInterleaved = 3,
};
const char* ACQ_InterleavedTypeText(QX_TInt32 value);

// One plane: bits per sample, the bit step between its elements, its buffer order.
struct ACQ_TPlane {
  QX_TUInt8 nrbits = 0;
  QX_TUInt16 inc = 0;
  QX_TUInt16 index = 0;
};

class ACQ_TPlaneInfo {
 public:
  ACQ_TPlaneInfo(QX_TUInt16 count, QX_TUInt8 nrbits, QX_TUInt16 inc, QX_TInt32 alpha, QX_TInt32 interleave,
                 QX_TInt32 compression, QX_TUInt32 maxelements, bool msbfirst);
  virtual ~ACQ_TPlaneInfo() = default;

  QX_TUInt16 Count() const { return static_cast<QX_TUInt16>(m_planes.size()); }
  // Plane by position; ACQ_EProducerPlaneIndexOutOfBounds past the count.
  ACQ_TPlane& operator[](QX_TUInt32 position);
  const ACQ_TPlane& operator[](QX_TUInt32 position) const;

  bool IsByteAligned(bool sameIncrement, bool excludeAlpha) const;
  bool HasUniformNrBits(QX_TUInt8 nrbits, bool excludeAlpha) const;
  bool HasUniformIncrement(QX_TUInt16 inc, bool excludeAlpha) const;
  QX_TUInt16 GetMaxIncrement() const;
  // Position of the plane whose index is `index`; ACQ_EProducerPlaneIndexOutOfBounds if none.
  QX_TUInt32 GetPosition(QX_TUInt16 index) const;
  void GetIndexMap(QX_TUInt32 bound, QX_TUInt32* map) const;
  std::ostream& Print(std::ostream& out, int indent) const;

  QX_TInt32 alpha;
  QX_TInt32 interleave;
  QX_TInt32 compression;
  QX_TUInt32 maxelements;
  bool msbfirst;

 private:
  std::size_t Considered(bool excludeAlpha) const;
  std::vector<ACQ_TPlane> m_planes;
};
