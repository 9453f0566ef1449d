// Acquisition data types.
#include <acquire/acq_types.h>

#include <iobase/iob_utils.h>

#include <algorithm>

const char* ACQ_CompressTypeText(QX_TInt32 value) {
  static const char* const names[] = {"NoCompress",       "RunLength1",   "RunLength2",        "RunLength4",
                                      "PackBits",         "ColorRunLength44", "Transitions4",  "TarnoCT",
                                      "ASCII85",          "ColorTransitions44", "ColorRunLengthN4", "ColorTransitionsN4"};
  return value >= 0 && value < 12 ? names[value] : "UnknownCompress";
}

const char* ACQ_InterleavedTypeText(QX_TInt32 value) {
  switch (value) {
    case ACQ_cPixelInterleaved: return "PixelInterleaved";
    case ACQ_cLineInterleaved: return "LineInterleaved";
    case ACQ_cPlaneInterleaved: return "PlaneInterleaved";
    default: return "UnknownInterleaved";
  }
}

ACQ_TPlaneInfo::ACQ_TPlaneInfo(QX_TUInt16 count, QX_TUInt8 nrbits, QX_TUInt16 inc, QX_TInt32 alpha_,
                               QX_TInt32 interleave_, QX_TInt32 compression_, QX_TUInt32 maxelements_, bool msbfirst_)
    : alpha(alpha_), interleave(interleave_), compression(compression_), maxelements(maxelements_),
      msbfirst(msbfirst_), m_planes(count) {
  for (QX_TUInt16 i = 0; i < count; ++i) m_planes[i] = ACQ_TPlane{nrbits, inc, i};
}

ACQ_TPlane& ACQ_TPlaneInfo::operator[](QX_TUInt32 position) {
  if (position >= m_planes.size()) IOG_RAISE(ACQ_EProducerPlaneIndexOutOfBounds());
  return m_planes[position];
}

const ACQ_TPlane& ACQ_TPlaneInfo::operator[](QX_TUInt32 position) const {
  if (position >= m_planes.size()) IOG_RAISE(ACQ_EProducerPlaneIndexOutOfBounds());
  return m_planes[position];
}

std::size_t ACQ_TPlaneInfo::Considered(bool excludeAlpha) const {
  const std::size_t n = m_planes.size();
  return excludeAlpha && alpha != 0 && n > 0 ? n - 1 : n;
}

bool ACQ_TPlaneInfo::IsByteAligned(bool sameIncrement, bool excludeAlpha) const {
  if (m_planes.empty()) return false;
  const std::size_t n = Considered(excludeAlpha);
  for (std::size_t i = 0; i < n; ++i) {
    if (m_planes[i].inc % 8 != 0) return false;
    if (sameIncrement && m_planes[i].inc != m_planes[0].inc) return false;
  }
  return true;
}

bool ACQ_TPlaneInfo::HasUniformNrBits(QX_TUInt8 nrbits, bool excludeAlpha) const {
  if (m_planes.empty()) return false;
  const QX_TUInt8 want = nrbits ? nrbits : m_planes[0].nrbits;
  const std::size_t n = Considered(excludeAlpha);
  for (std::size_t i = 0; i < n; ++i)
    if (m_planes[i].nrbits != want) return false;
  return true;
}

bool ACQ_TPlaneInfo::HasUniformIncrement(QX_TUInt16 inc, bool excludeAlpha) const {
  if (m_planes.empty()) return false;
  const QX_TUInt16 want = inc ? inc : m_planes[0].inc;
  const std::size_t n = Considered(excludeAlpha);
  for (std::size_t i = 0; i < n; ++i)
    if (m_planes[i].inc != want) return false;
  return true;
}

QX_TUInt16 ACQ_TPlaneInfo::GetMaxIncrement() const {
  QX_TUInt16 m = 0;
  for (const ACQ_TPlane& p : m_planes) m = std::max(m, p.inc);
  return m;
}

QX_TUInt32 ACQ_TPlaneInfo::GetPosition(QX_TUInt16 index) const {
  for (std::size_t p = 0; p < m_planes.size(); ++p)
    if (m_planes[p].index == index) return static_cast<QX_TUInt32>(p);
  IOG_RAISE(ACQ_EProducerPlaneIndexOutOfBounds());
}

void ACQ_TPlaneInfo::GetIndexMap(QX_TUInt32 bound, QX_TUInt32* map) const {
  for (std::size_t p = 0; p < m_planes.size(); ++p)
    if (m_planes[p].index < bound) map[m_planes[p].index] = static_cast<QX_TUInt32>(p);
}

std::ostream& ACQ_TPlaneInfo::Print(std::ostream& out, int indent) const {
  const std::string pad(static_cast<std::size_t>(indent) * 2, ' ');
  out << pad << "ACQ_TPlaneInfo {\n" << pad << "  Number of planes: " << m_planes.size() << "\n";
  for (const ACQ_TPlane& p : m_planes)
    out << pad << "  nrbits: " << unsigned(p.nrbits) << " inc: " << p.inc << " index: " << p.index << "\n";
  out << pad << "  Alpha plane: " << IOB_AlphaTypeName(alpha).ToUTF8() << "\n"
      << pad << "  Interleaved type: " << ACQ_InterleavedTypeText(interleave) << "\n"
      << pad << "  Compression: " << ACQ_CompressTypeText(compression) << "\n"
      << pad << "  Max. elements: " << maxelements << "\n"
      << pad << "  MSB first: " << (msbfirst ? "True" : "False") << "\n"
      << pad << "}\n";
  return out;
}
