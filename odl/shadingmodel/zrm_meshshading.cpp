/*
 * Decodes the packed bit stream of mesh shadings, types 4 to 7, into triangles or patches with
 * real coordinates and colours. Construction only checks the parameters and takes over the stream
 * and functions; decoding waits for GetNumberOfElements or GetElement, which go through
 * UnpackOnDemand to the subclass's UnpackDataSource. The unpackers walk the stream by a bit
 * position that the Read helpers share, and append to elements_. Types 6 and 7 use UnpackPatches,
 * while types 4 and 5 have loops of their own. unpacked_ becomes true only after a nonempty stream
 * was read to its end, so a failure is met again on the next access.
 */
#include "odl/zrm_meshshading.h"

#include <stdexcept>

// ---------------------------------------------------------------------------------------------
// ZRMMeshElement

ZRMMeshElement::ZRMMeshElement(bool triangle, int channels)
    : channels_(channels),
      triangle_(triangle),
      x_(triangle ? 3 : 16, 0.0),
      y_(triangle ? 3 : 16, 0.0),
      colors_(triangle ? 3 : 4, std::vector<double>(static_cast<size_t>(channels > 0 ? channels : 0), 0.0)) {}

// The constructor gave x_ and y_ 3 entries for a triangle and 16 for a patch, and the indexing
// below has no check of its own, so GetNumberOfControlPoints has to agree with those sizes. Points
// that were never set read as 0.
double ZRMMeshElement::GetControlPointX(int point) const {
  if (point < 0 || point >= GetNumberOfControlPoints())
    throw std::logic_error("ZRMMeshElement::GetControlPoint: point number out of range");
  return x_[static_cast<size_t>(point)];
}

double ZRMMeshElement::GetControlPointY(int point) const {
  if (point < 0 || point >= GetNumberOfControlPoints())
    throw std::logic_error("ZRMMeshElement::GetControlPoint: point number out of range");
  return y_[static_cast<size_t>(point)];
}

void ZRMMeshElement::SetControlPoint(int point, double x, double y) {
  if (point < 0 || point >= GetNumberOfControlPoints())
    throw std::logic_error("ZRMMeshElement::SetControlPoint: point number out of range");
  x_[static_cast<size_t>(point)] = x;
  y_[static_cast<size_t>(point)] = y;
}

// Points into the element's own storage, one double per channel, so the pointer lasts no longer
// than the element. Colours belong to corners: a triangle has 3 and a patch 4, although the patch
// has 16 control points.
const double* ZRMMeshElement::GetColor(int point) const {
  if (point < 0 || point >= GetNumberOfColors())
    throw std::logic_error("ZRMMeshElement::GetColor: point number out of range");
  return colors_[static_cast<size_t>(point)].data();
}

double ZRMMeshElement::GetColor(int point, int channel) const {
  if (point < 0 || point >= GetNumberOfColors())
    throw std::logic_error("ZRMMeshElement::GetColor: point number out of range");
  if (channel < 0 || channel >= channels_)
    throw std::logic_error("ZRMMeshElement::GetColor: channel index out of range");
  return colors_[static_cast<size_t>(point)][static_cast<size_t>(channel)];
}

void ZRMMeshElement::SetColor(int point, int channel, double value) {
  if (point < 0 || point >= GetNumberOfColors())
    throw std::logic_error("ZRMMeshElement::SetColor: point number out of range");
  if (channel < 0 || channel >= channels_)
    throw std::logic_error("ZRMMeshElement::SetColor: channel index out of range");
  colors_[static_cast<size_t>(point)][static_cast<size_t>(channel)] = value;
}

// Fills points 12 to 15 of a patch from its boundary, so points 0 to 11 must be set first. Each
// inner point is the blend of two opposite edges, plus the blend of the other two edges, minus the
// blend of the four corners, which both edge blends already contain.
void ZRMMeshElement::CalculateImplicitControlPoints() {
  if (triangle_) throw std::logic_error("Cannot calculate implicit Coons-patch control points for a triangle!");
  // The point index of p_ij on the boundary (i, j in 0 .. 3, i or j at an edge).
  static const int kBoundary[4][4] = {{0, 1, 2, 3}, {11, -1, -1, 4}, {10, -1, -1, 5}, {9, 8, 7, 6}};
  // The order runs round the inner square: k = 0 to 3 gives p11, p12, p22 and p21. The tensor
  // stream lists its points 12 to 15 into the same slots, so both patch types share one layout.
  static const int kInterior[4][2] = {{1, 1}, {1, 2}, {2, 2}, {2, 1}};  // points 12 .. 15
  for (std::vector<double>* c : {&x_, &y_}) {
    const std::vector<double>& v = *c;
    // Called only with i or j equal to 0 or 3, so the -1 cells of kBoundary never become an index.
    // The loop writes points 12 and up and reads points 0 to 11, so its results do not feed back
    // into later ones.
    auto p = [&](int i, int j) { return v[static_cast<size_t>(kBoundary[i][j])]; };
    for (int k = 0; k < 4; ++k) {
      const int i = kInterior[k][0], j = kInterior[k][1];
      // For k = 0 both are 1/3 and the result is 2/3 p01 + 1/3 p31 + 2/3 p10 + 1/3 p13 - (4/9 p00
      // + 2/9 p30 + 2/9 p03 + 1/9 p33). The weights add up to 1 + 1 - 1 = 1, so shifting the
      // boundary shifts the inner points equally.
      const double u = i / 3.0, w = j / 3.0;
      (*c)[static_cast<size_t>(12 + k)] =
          (1 - u) * p(0, j) + u * p(3, j) + (1 - w) * p(i, 0) + w * p(i, 3) -
          ((1 - u) * (1 - w) * p(0, 0) + u * (1 - w) * p(3, 0) + (1 - u) * w * p(0, 3) + u * w * p(3, 3));
    }
  }
}

// ---------------------------------------------------------------------------------------------
// ZRMMeshShading

ZRMMeshShading::ZRMMeshShading(int type, int n, ZRMStringDataSource* data, int bitsPerCoordinate, int bitsPerComponent,
                               const double* decode, ZRMFunction* const* functions, int number, void (*own)(int),
                               int ownValue)
    : ZRMShading(type, n), bitsPerCoordinate_(bitsPerCoordinate), bitsPerComponent_(bitsPerComponent) {
  // The checks in this constructor come before data is adopted, so when one of them throws, the
  // stream still belongs to the caller. The accepted widths lie between 1 and 32 bits, which keeps
  // the divisor in Decoded above zero and a raw value within uint32_t.
  switch (bitsPerComponent) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 12:
    case 16:
      break;
    default:
      throw std::logic_error("ZRMMeshShading::ZRMMeshShading: bitsPerComponent must be 1, 2, 4, 8, 12 or 16.");
  }
  switch (bitsPerCoordinate) {
    case 1:
    case 2:
    case 4:
    case 8:
    case 12:
    case 16:
    case 24:
    case 32:
      break;
    default:
      throw std::logic_error("ZRMMeshShading::ZRMMeshShading: bitsPerCoordinate must be 1, 2, 4, 8, 12, 16, 24 or 32.");
  }
  if (!decode) throw std::logic_error("ZRMMeshShading::ZRMMeshShading(): decode must not be NULL.");
  if (!data) throw std::logic_error("ZRMMeshShading::ZRMMeshShading(): dataSource must not be NULL.");
  if (number > 0) {
    if (!functions)
      throw std::logic_error("ZRMMeshShading::ZRMMeshShading: functions were promised but functions array is NULL.");
    for (int i = 0; i < number; ++i)
      if (!functions[i]) throw std::logic_error("ZRMShading::ZRMShading: function must not be NULL");
    FunctionsSanityCheck(functions, number, 1);
  } else if (functions) {
    // A non-null array with a count of zero or less is refused, so a caller without functions has
    // to pass null.
    throw std::logic_error("ZRMShading::ZRMShading: functions inconsistent");
  }
  // One decode pair is kept for a single value when there are functions, else one pair for each of
  // the n components. For n = 3 that makes 4 + 2 * 3 = 10 entries without functions and 6 with
  // them; the caller's array must hold at least that many.
  const int k = number > 0 ? 1 : n;
  decode_.assign(decode, decode + 4 + 2 * k);
  // Lets the subclass check its own parameter before ownership changes hands. A virtual call could
  // not do this, because the subclass part of the object does not exist yet while the base
  // constructor runs.
  own(ownValue);
  // Nothing below throws: adopt the functions and the data.
  SetFunctions(number > 0 ? functions : nullptr, number > 0 ? number : 0);
  // From here on data_ deletes the stream, so it must have been created with new and the caller
  // must not free it.
  data_.reset(data);
}

// The stream is duplicated, so the copy and the original can be destroyed independently. Elements
// that were already unpacked are copied together with unpacked_, which spares the copy a second
// decoding.
ZRMMeshShading::ZRMMeshShading(const ZRMMeshShading& other)
    : ZRMShading(other),
      elements_(other.elements_),
      unpacked_(other.unpacked_),
      bitsPerCoordinate_(other.bitsPerCoordinate_),
      bitsPerComponent_(other.bitsPerComponent_),
      decode_(other.decode_),
      data_(std::make_unique<ZRMStringDataSource>(*other.data_)),
      noClip_(other.noClip_) {}

// The cast is valid only because the base comparison has to succeed first, so that test must stay
// in front. Elements are derived from the compared values and are left out, as is noClip_;
// comparing therefore never triggers unpacking.
bool ZRMMeshShading::IsEqual(const ZRMShading& other) const {
  if (!ZRMShading::IsEqual(other)) return false;
  const auto& o = static_cast<const ZRMMeshShading&>(other);
  return bitsPerCoordinate_ == o.bitsPerCoordinate_ && bitsPerComponent_ == o.bitsPerComponent_ &&
         data_->IsEqual(*o.data_) && decode_.size() == o.decode_.size() &&
         ZRMDoubleArraysEqual(decode_.data(), o.decode_.data(), static_cast<int>(decode_.size()));
}

void ZRMMeshShading::UnpackOnDemand() {
  // An empty stream leaves the flag false, since the unpackers return early on it; later accesses
  // come through again and still find no elements.
  if (unpacked_) return;
  // A stream that failed before is read again from the start, so its partial elements do not
  // pile up with every access.
  elements_.clear();
  UnpackDataSource();
}

int ZRMMeshShading::GetNumberOfElements() {
  UnpackOnDemand();
  return static_cast<int>(elements_.size());
}

// Both ends of the range raise std::out_of_range, the upper one through at(). A broken stream
// makes even a valid index throw, because unpacking happens first.
const ZRMMeshElement& ZRMMeshShading::GetElement(int index) {
  UnpackOnDemand();
  if (index < 0) throw std::out_of_range("ZRMMeshShading::GetElement: index out of range");
  return elements_.at(static_cast<size_t>(index));
}

namespace {

double Decoded(uint32_t raw, int bits, double lo, double hi) {
  // Maps raw 0 to lo and the largest raw value to hi, linearly in between. With 8 bits, lo = 0 and
  // hi = 10, a raw 51 gives 0 + 51 * 10 / 255 = 2.
  const double max = bits >= 32 ? 4294967295.0 : static_cast<double>((uint64_t{1} << bits) - 1);
  return lo + raw * (hi - lo) / max;
}

}  // namespace

void ZRMMeshShading::ReadPoint(uint64_t& position, ZRMMeshElement& element, int point) const {
  const int c = bitsPerCoordinate_;
  // The two reads must stay separate statements in this order: each moves position on, and C++
  // does not fix the order in which function arguments are evaluated.
  const double x = Decoded(data_->ReadBits(position, static_cast<uint32_t>(c)), c, decode_[0], decode_[1]);
  const double y = Decoded(data_->ReadBits(position, static_cast<uint32_t>(c)), c, decode_[2], decode_[3]);
  element.SetControlPoint(point, x, y);
}

void ZRMMeshShading::ReadColor(uint64_t& position, ZRMMeshElement& element, int colour) const {
  const int b = bitsPerComponent_;
  for (int j = 0; j < element.GetNumberOfChannels(); ++j) {
    // The first four decode entries are the x and y ranges, so channel 2 uses entries 8 and 9. The
    // element must not have more channels than decode_ has colour pairs.
    const size_t d = static_cast<size_t>(4 + 2 * j);
    element.SetColor(colour, j,
                     Decoded(data_->ReadBits(position, static_cast<uint32_t>(b)), b, decode_[d], decode_[d + 1]));
  }
}

uint32_t ZRMMeshShading::ReadFlag(uint64_t& position, int bitsPerFlag) const {
  // The full flag width is consumed, but only the low two bits count: an 8-bit flag of 5 acts as
  // 1. The result is 0 to 3, so it can index the four-row tables of UnpackPatches.
  return data_->ReadBits(position, static_cast<uint32_t>(bitsPerFlag)) & 3u;
}

void ZRMMeshShading::UnpackPatches(int bitsPerFlag, bool tensor, const char* firstFlagMessage) {
  const uint64_t end = 8 * data_->GetByteCount();
  if (end == 0) return;
  const int channels = GetValuesPerVertex();
  // Points and colours a record of flag 1, 2 or 3 takes from the previous patch.
  static const int kSharedPoints[4][4] = {{0, 0, 0, 0}, {3, 4, 5, 6}, {6, 7, 8, 9}, {9, 10, 11, 0}};
  // Corners are points 0, 3, 6 and 9 and carry colours 0 to 3, so both tables must name the same
  // edge: flag 2 takes points 6 to 9, which end at corners 2 and 3, and colours 2 and 3. Row 0 is
  // filler, as flag 0 shares nothing.
  static const int kSharedColors[4][2] = {{0, 0}, {1, 2}, {2, 3}, {3, 0}};
  const int explicitPoints = tensor ? 16 : 12;
  uint64_t position = 0;
  while (position < end) {
    const uint32_t flag = ReadFlag(position, bitsPerFlag);
    ZRMMeshElement e(false, channels);
    int first = 0, firstColor = 0;
    if (flag != 0) {
      // A first record has no previous patch to share an edge with.
      if (elements_.empty()) throw std::runtime_error(firstFlagMessage);
      // This refers into elements_, so it must not be used after the push_back below, which may
      // move the storage.
      const ZRMMeshElement& prev = elements_.back();
      for (int i = 0; i < 4; ++i)
        e.SetControlPoint(i, prev.GetControlPointX(kSharedPoints[flag][i]),
                          prev.GetControlPointY(kSharedPoints[flag][i]));
      for (int i = 0; i < 2; ++i)
        for (int j = 0; j < channels; ++j) e.SetColor(i, j, prev.GetColor(kSharedColors[flag][i], j));
      // The shared edge fills the first slots, so the record itself supplies 12 - 4 = 8 points for
      // type 6 or 16 - 4 = 12 for type 7, and 2 colours in both cases.
      first = 4;
      firstColor = 2;
    }
    for (int p = first; p < explicitPoints; ++p) ReadPoint(position, e, p);
    for (int c = firstColor; c < 4; ++c) ReadColor(position, e, c);
    if (!tensor) e.CalculateImplicitControlPoints();
    elements_.push_back(std::move(e));
  }
  unpacked_ = true;
}

// ---------------------------------------------------------------------------------------------
// The four classes

namespace {

void CheckFreeFormFlag(int f) {
  if (f != 2 && f != 4 && f != 8)
    throw std::logic_error(
        "ZRMFreeFormGouraudTriangleMeshShading::ZRMFreeFormGouraudTriangleMeshShading(): bits per flag must be 2, "
        "4 or 8.");
}
void CheckCoonsFlag(int f) {
  if (f != 2 && f != 4 && f != 8)
    throw std::logic_error("ZRMCoonsPatchMeshShading::ZRMCoonsPatchMeshShading(): bits per flag must be 2, 4 or 8.");
}
void CheckTensorFlag(int f) {
  if (f != 2 && f != 4 && f != 8)
    throw std::logic_error(
        "ZRMTensorProductPatchMeshShading::ZRMTensorProductPatchMeshShading(): bits per flag must be 2, 4 or 8.");
}
void CheckVerticesPerRow(int v) {
  // One cell of the lattice needs two neighbouring vertices in a row. The limit also keeps rowBits
  // above zero, by which UnpackDataSource divides.
  if (v < 2)
    throw std::logic_error(
        "ZRMLatticeFormGouraudTriangleMeshShading::ZRMLatticeFormGouraudTriangleMeshShading(): vertices per row "
        "must be >= 2.");
}

}  // namespace

// The flag width goes to the base as an argument along with its check, because bitsPerFlag_ is
// initialised only after the base constructor has finished.
ZRMFreeFormGouraudTriangleMeshShading::ZRMFreeFormGouraudTriangleMeshShading(int n, ZRMStringDataSource* data,
                                                                             int bitsPerCoordinate,
                                                                             int bitsPerComponent, int bitsPerFlag,
                                                                             const double* decode,
                                                                             ZRMFunction* const* functions, int number)
    : ZRMMeshShading(4, n, data, bitsPerCoordinate, bitsPerComponent, decode, functions, number, CheckFreeFormFlag,
                     bitsPerFlag),
      bitsPerFlag_(bitsPerFlag) {}

// The caller owns the returned object, which has its own copy of the stream.
ZRMShading* ZRMFreeFormGouraudTriangleMeshShading::Clone() const {
  return new ZRMFreeFormGouraudTriangleMeshShading(*this);
}
void ZRMFreeFormGouraudTriangleMeshShading::Accept(ZRMShadingVisitor& visitor) { visitor.Visit(*this); }
bool ZRMFreeFormGouraudTriangleMeshShading::IsEqual(const ZRMShading& other) const {
  return ZRMMeshShading::IsEqual(other) &&
         bitsPerFlag_ == static_cast<const ZRMFreeFormGouraudTriangleMeshShading&>(other).bitsPerFlag_;
}

void ZRMFreeFormGouraudTriangleMeshShading::UnpackDataSource() {
  const uint64_t end = 8 * GetDataSource()->GetByteCount();
  if (end == 0) return;
  const int channels = GetValuesPerVertex();
  uint64_t position = 0;
  while (position < end) {
    const uint32_t flag = ReadFlag(position, bitsPerFlag_);
    if (flag == 3)
      throw std::runtime_error(
          "ZRM: encountered a Type 4 Shading with an invalid data stream (flag=3 is not allowed!)");
    ZRMMeshElement e(true, channels);
    if (flag == 0) {
      ReadPoint(position, e, 0);
      ReadColor(position, e, 0);
      for (int p = 1; p < 3; ++p) {
        // The flag still has to be read, or its bits would be taken for the start of the x
        // coordinate.
        ReadFlag(position, bitsPerFlag_);  // read and ignored
        ReadPoint(position, e, p);
        ReadColor(position, e, p);
      }
    } else {
      // A first record has no previous triangle to share an edge with.
      if (elements_.empty())
        throw std::runtime_error(
            "ZRM: encountered a Type 4 Shading with an invalid data stream (the first flag must be 0)");
      const ZRMMeshElement& prev = elements_.back();
      // The new vertex becomes point 2, so the shared edge depends on record order. After triangle
      // (A, B, C), flag 1 with vertex D gives (B, C, D); flag 2 with vertex E then gives (B, D,
      // E).
      const int shared[2] = {flag == 1 ? 1 : 0, 2};
      for (int i = 0; i < 2; ++i) {
        e.SetControlPoint(i, prev.GetControlPointX(shared[i]), prev.GetControlPointY(shared[i]));
        for (int j = 0; j < channels; ++j) e.SetColor(i, j, prev.GetColor(shared[i], j));
      }
      ReadPoint(position, e, 2);
      ReadColor(position, e, 2);
    }
    elements_.push_back(std::move(e));
  }
  unpacked_ = true;
}

ZRMLatticeFormGouraudTriangleMeshShading::ZRMLatticeFormGouraudTriangleMeshShading(
    int n, ZRMStringDataSource* data, int bitsPerCoordinate, int bitsPerComponent, int verticesPerRow,
    const double* decode, ZRMFunction* const* functions, int number)
    : ZRMMeshShading(5, n, data, bitsPerCoordinate, bitsPerComponent, decode, functions, number, CheckVerticesPerRow,
                     verticesPerRow),
      verticesPerRow_(verticesPerRow) {}

ZRMShading* ZRMLatticeFormGouraudTriangleMeshShading::Clone() const {
  return new ZRMLatticeFormGouraudTriangleMeshShading(*this);
}
void ZRMLatticeFormGouraudTriangleMeshShading::Accept(ZRMShadingVisitor& visitor) { visitor.Visit(*this); }
bool ZRMLatticeFormGouraudTriangleMeshShading::IsEqual(const ZRMShading& other) const {
  return ZRMMeshShading::IsEqual(other) &&
         verticesPerRow_ == static_cast<const ZRMLatticeFormGouraudTriangleMeshShading&>(other).verticesPerRow_;
}

void ZRMLatticeFormGouraudTriangleMeshShading::UnpackDataSource() {
  const uint64_t bits = 8 * GetDataSource()->GetByteCount();
  if (bits == 0) return;
  const int channels = GetValuesPerVertex();
  // With 16-bit coordinates, 8-bit components and 3 channels a vertex takes 2 * 16 + 3 * 8 = 56
  // bits. At 3 vertices per row a row is 168 bits, so a stream of 42 bytes holds exactly 2 rows.
  const uint64_t vertexBits = 2 * static_cast<uint64_t>(GetBitsPerCoordinate()) +
                              static_cast<uint64_t>(channels) * static_cast<uint64_t>(GetBitsPerComponent());
  const uint64_t v = static_cast<uint64_t>(verticesPerRow_);
  const uint64_t rowBits = v * vertexBits;
  if (bits % rowBits != 0)
    throw std::runtime_error("ZRMLatticeFormGouraudTriangleMeshShading::UnpackDataSource: invalid shading data stream");
  const uint64_t rows = bits / rowBits;
  auto vertex = [&](ZRMMeshElement& e, int point, uint64_t r, uint64_t j) {
    // Computed afresh for each vertex, so the reads advance only this local copy. Inner vertices
    // are decoded several times, once for each triangle that touches them.
    uint64_t position = (r * v + j) * vertexBits;
    ReadPoint(position, e, point);
    ReadColor(position, e, point);
  };
  // Writing r + 1 < rows avoids subtracting from an unsigned count. A single row gives no
  // triangles, while 2 rows of 3 vertices give 1 * 2 cells and so 4 triangles.
  for (uint64_t r = 0; r + 1 < rows; ++r) {
    for (uint64_t j = 0; j + 1 < v; ++j) {
      ZRMMeshElement a(true, channels), b(true, channels);
      vertex(a, 0, r, j);
      vertex(a, 1, r, j + 1);
      vertex(a, 2, r + 1, j);
      vertex(b, 0, r, j + 1);
      vertex(b, 1, r + 1, j);
      vertex(b, 2, r + 1, j + 1);
      elements_.push_back(std::move(a));
      elements_.push_back(std::move(b));
    }
  }
  unpacked_ = true;
}

ZRMCoonsPatchMeshShading::ZRMCoonsPatchMeshShading(int n, ZRMStringDataSource* data, int bitsPerCoordinate,
                                                   int bitsPerComponent, int bitsPerFlag, const double* decode,
                                                   ZRMFunction* const* functions, int number)
    : ZRMMeshShading(6, n, data, bitsPerCoordinate, bitsPerComponent, decode, functions, number, CheckCoonsFlag,
                     bitsPerFlag),
      bitsPerFlag_(bitsPerFlag) {}

ZRMShading* ZRMCoonsPatchMeshShading::Clone() const { return new ZRMCoonsPatchMeshShading(*this); }
void ZRMCoonsPatchMeshShading::Accept(ZRMShadingVisitor& visitor) { visitor.Visit(*this); }
bool ZRMCoonsPatchMeshShading::IsEqual(const ZRMShading& other) const {
  return ZRMMeshShading::IsEqual(other) &&
         bitsPerFlag_ == static_cast<const ZRMCoonsPatchMeshShading&>(other).bitsPerFlag_;
}
void ZRMCoonsPatchMeshShading::UnpackDataSource() {
  // False means the records carry 12 points and the inner four are computed.
  UnpackPatches(bitsPerFlag_, false,
                "ZRM: encountered a Type 6 Shading with an invalid data stream (the first flag must be 0)");
}

ZRMTensorProductPatchMeshShading::ZRMTensorProductPatchMeshShading(int n, ZRMStringDataSource* data,
                                                                   int bitsPerCoordinate, int bitsPerComponent,
                                                                   int bitsPerFlag, const double* decode,
                                                                   ZRMFunction* const* functions, int number)
    : ZRMMeshShading(7, n, data, bitsPerCoordinate, bitsPerComponent, decode, functions, number, CheckTensorFlag,
                     bitsPerFlag),
      bitsPerFlag_(bitsPerFlag) {}

ZRMShading* ZRMTensorProductPatchMeshShading::Clone() const { return new ZRMTensorProductPatchMeshShading(*this); }
void ZRMTensorProductPatchMeshShading::Accept(ZRMShadingVisitor& visitor) { visitor.Visit(*this); }
bool ZRMTensorProductPatchMeshShading::IsEqual(const ZRMShading& other) const {
  return ZRMMeshShading::IsEqual(other) &&
         bitsPerFlag_ == static_cast<const ZRMTensorProductPatchMeshShading&>(other).bitsPerFlag_;
}
void ZRMTensorProductPatchMeshShading::UnpackDataSource() {
  // True means the records carry all 16 points, so nothing is computed from the boundary.
  UnpackPatches(bitsPerFlag_, true,
                "ZRM: encountered a Type 7 Shading with an invalid data stream (the first flag must be 0)");
}
