// Mesh shadings: the record walks of types 4 to 7 on streams packed here, a table of damaged
// streams, and meshes that Ghostscript's pdfwrite wrote from PostScript shfill dictionaries
// (streams decoded with qpdf) unpacked back to the vertices, flags and colours of the source.
#include "odl/zrm_meshshading.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Checks mesh unpacking from two sides. For the hand-made cases Packer writes records bit by bit,
// Make builds a mesh over the bytes, and the first GetNumberOfElements or GetElement call walks
// the stream, so stream errors appear there while bad settings fail in the constructor. The last
// test writes the records of Sources as PostScript, lets the tools turn them into a PDF, reads
// parameters and bytes back through qpdf and Numbers, and hands the mesh to ExpectSource. Meshes
// own their data source and functions once construction succeeds, but not when it throws.
std::string ErrorOf(const std::function<void()>& call) {
  try {
    call();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "";
}

// Packs items of given widths most significant bit first.
struct Packer {
  std::unique_ptr<ZRMStringDataSource> data = std::make_unique<ZRMStringDataSource>();
  Packer& Put(uint32_t value, uint32_t bits) {
    data->AppendBits(value, bits);
    return *this;
  }
  // Pads to a whole byte and hands the bytes over as a full-byte source.
  ZRMStringDataSource* Take() {
    // The outer remainder turns a full 8 into 0, so whole bytes get no padding. A stream of 500
    // bits has 500 % 8 = 4 and gets 4 bits, which makes 63 bytes.
    const uint64_t pad = (8 - data->GetBitLength() % 8) % 8;
    if (pad) data->AppendBits(0, static_cast<uint32_t>(pad));
    auto* out = new ZRMStringDataSource(data->GetData(), data->GetByteCount(), 8);
    data = std::make_unique<ZRMStringDataSource>();
    return out;
  }
};

// Pairs of minimum and maximum: x, y, then one pair per colour value, enough for three. With 8-bit
// items the range 0 to 255 decodes a byte to its own value, which is why the tests can compare
// with plain integers.
const double kDecode8[] = {0, 255, 0, 255, 0, 255, 0, 255, 0, 255};

// The parameter last is the bits per flag for types 4, 6 and 7 but the vertices per row for type
// 5. Any type outside 4 to 6 gives a tensor mesh. The data belongs to Make from the call on,
// whereas the functions pass to the mesh only when construction succeeds.
std::unique_ptr<ZRMMeshShading> Make(int type, int n, ZRMStringDataSource* data, int c, int b, int last,
                                     const double* decode = kDecode8, ZRMFunction* const* functions = nullptr,
                                     int number = 0) {
  std::unique_ptr<ZRMStringDataSource> guard(data);  // freed when construction fails
  std::unique_ptr<ZRMMeshShading> s;
  switch (type) {
    case 4:
      s = std::make_unique<ZRMFreeFormGouraudTriangleMeshShading>(n, data, c, b, last, decode, functions, number);
      break;
    case 5:
      s = std::make_unique<ZRMLatticeFormGouraudTriangleMeshShading>(n, data, c, b, last, decode, functions, number);
      break;
    case 6:
      s = std::make_unique<ZRMCoonsPatchMeshShading>(n, data, c, b, last, decode, functions, number);
      break;
    default:
      s = std::make_unique<ZRMTensorProductPatchMeshShading>(n, data, c, b, last, decode, functions, number);
  }
  // The mesh owns the data from here; without this the source would be freed twice.
  guard.release();
  return s;
}

TEST(ZRMMeshElement, AccessorsAndImplicitPoints) {
  ZRMMeshElement patch(false, 2);
  // Corners (0,0) (0,3) (3,3) (3,0) and boundary points at thirds: p_ij = (i, j).
  const int boundary[12][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 3}, {2, 3},
                               {3, 3}, {3, 2}, {3, 1}, {3, 0}, {2, 0}, {1, 0}};
  for (int k = 0; k < 12; ++k) patch.SetControlPoint(k, boundary[k][0], boundary[k][1]);
  // Fills points 12 to 15 from the twelve on the boundary. On this even grid the x of point 12 is
  // (6 * 1 - 2 * 3 + 3 * 4 - 3) / 9 = 1, the grid position itself.
  patch.CalculateImplicitControlPoints();
  const double interior[4][2] = {{1, 1}, {1, 2}, {2, 2}, {2, 1}};
  for (int k = 0; k < 4; ++k) {
    EXPECT_NEAR(patch.GetControlPointX(12 + k), interior[k][0], 1e-12) << k;
    EXPECT_NEAR(patch.GetControlPointY(12 + k), interior[k][1], 1e-12) << k;
  }
  // The general formula of p11 on a bent boundary.
  ZRMMeshElement bent(false, 1);
  // The remainders make an uneven boundary, where the result is no longer a grid position. Here
  // the x of point 12 is (0 + 18 - 12 + 9 - 1) / 9 = 14 / 9.
  for (int k = 0; k < 12; ++k) bent.SetControlPoint(k, k * k % 7, k * 3 % 5);
  bent.CalculateImplicitControlPoints();
  auto x = [&](int k) { return bent.GetControlPointX(k); };
  EXPECT_NEAR(x(12), (-4 * x(0) + 6 * (x(1) + x(11)) - 2 * (x(3) + x(9)) + 3 * (x(8) + x(4)) - x(6)) / 9, 1e-12);

  ZRMMeshElement tri(true, 1);
  EXPECT_EQ(tri.GetNumberOfControlPoints(), 3);
  EXPECT_EQ(tri.GetNumberOfColors(), 3);
  tri.SetColor(2, 0, 0.5);
  const ZRMMeshElement copy(tri);
  EXPECT_EQ(copy.GetColor(2, 0), 0.5);
  struct Case {
    std::function<void()> call;
    const char* message;
  };
  // Index 3 is the first past a triangle's points and 16 the first past a patch's. The row with
  // both a bad point and a bad channel fixes the order of the checks: the point is tested first.
  const Case table[] = {
      {[&] { tri.GetColor(3, 0); }, "ZRMMeshElement::GetColor: point number out of range"},
      {[&] { tri.GetColor(3); }, "ZRMMeshElement::GetColor: point number out of range"},
      {[&] { tri.GetColor(0, 1); }, "ZRMMeshElement::GetColor: channel index out of range"},
      {[&] { tri.SetColor(-1, 5, 0); }, "ZRMMeshElement::SetColor: point number out of range"},
      {[&] { tri.SetColor(0, 1, 0); }, "ZRMMeshElement::SetColor: channel index out of range"},
      {[&] { tri.GetControlPointX(3); }, "ZRMMeshElement::GetControlPoint: point number out of range"},
      {[&] { tri.GetControlPointY(-1); }, "ZRMMeshElement::GetControlPoint: point number out of range"},
      {[&] { patch.SetControlPoint(16, 0, 0); }, "ZRMMeshElement::SetControlPoint: point number out of range"},
      {[&] { tri.CalculateImplicitControlPoints(); },
       "Cannot calculate implicit Coons-patch control points for a triangle!"},
  };
  for (const Case& c : table) EXPECT_EQ(ErrorOf(c.call), c.message);
}

void PutVertex(Packer& p, uint32_t x, uint32_t y, uint32_t c) { p.Put(x, 8).Put(y, 8).Put(c, 8); }

TEST(ZRMMeshShading, FreeFormTriangles) {
  Packer p;
  p.Put(0, 8);
  PutVertex(p, 1, 2, 10);
  p.Put(3, 8);  // the two flags inside a flag-0 record are ignored, 3 included
  PutVertex(p, 3, 4, 20);
  p.Put(7, 8);
  PutVertex(p, 5, 6, 30);
  p.Put(1, 8);  // points 1 and 2 of the previous triangle, then one vertex
  PutVertex(p, 7, 8, 40);
  p.Put(6, 8);  // only the low two bits count: 2, points 0 and 2 of the previous
  PutVertex(p, 9, 10, 50);
  auto s = Make(4, 1, p.Take(), 8, 8, 8);
  ASSERT_EQ(s->GetNumberOfElements(), 3);
  // Traced: flag 1 keeps (3, 4) and (5, 6) and adds (7, 8); flag 2 then keeps the first and last
  // point of that triangle and drops (5, 6).
  const int want[3][3][3] = {{{1, 2, 10}, {3, 4, 20}, {5, 6, 30}},
                             {{3, 4, 20}, {5, 6, 30}, {7, 8, 40}},
                             {{3, 4, 20}, {7, 8, 40}, {9, 10, 50}}};
  for (int e = 0; e < 3; ++e)
    for (int k = 0; k < 3; ++k) {
      const ZRMMeshElement& el = s->GetElement(e);
      EXPECT_EQ(el.GetControlPointX(k), want[e][k][0]) << e << k;
      EXPECT_EQ(el.GetControlPointY(k), want[e][k][1]) << e << k;
      EXPECT_EQ(el.GetColor(k, 0), want[e][k][2]) << e << k;
    }
  EXPECT_THROW(s->GetElement(-1), std::out_of_range);
  EXPECT_THROW(s->GetElement(3), std::out_of_range);
  // With 4-bit flags a flag of 5 acts as 1.
  Packer q;
  // Each record is 4 + 24 = 28 bits with no padding between records, so every other one starts in
  // the middle of a byte. Four make 112 bits, exactly 14 bytes, which leaves no trailing bits to
  // be taken for a fifth record.
  q.Put(0, 4);
  PutVertex(q, 1, 1, 1);
  q.Put(0, 4);
  PutVertex(q, 2, 2, 2);
  q.Put(0, 4);
  PutVertex(q, 3, 3, 3);
  q.Put(5, 4);
  PutVertex(q, 4, 4, 4);
  auto t = Make(4, 1, q.Take(), 8, 8, 4);
  ASSERT_EQ(t->GetNumberOfElements(), 2);
  EXPECT_EQ(t->GetElement(1).GetControlPointX(0), 2);
}

TEST(ZRMMeshShading, LatticeRows) {
  std::vector<uint8_t> bytes;
  // Twelve bytes are four vertices of three bytes; with two per row that is two rows, so one cell
  // split into two triangles.
  for (int k = 0; k < 12; ++k) bytes.push_back(uint8_t(k));
  auto s = Make(5, 1, new ZRMStringDataSource(bytes.data(), 12, 8), 8, 8, 2);
  ASSERT_EQ(s->GetNumberOfElements(), 2);
  // Vertices (r, j) = bytes 3 (2r + j) ..: x = 3v, y = 3v + 1, colour 3v + 2.
  const int want[2][3] = {{0, 1, 2}, {1, 2, 3}};
  for (int e = 0; e < 2; ++e)
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(s->GetElement(e).GetControlPointX(k), 3 * want[e][k]);
      EXPECT_EQ(s->GetElement(e).GetColor(k, 0), 3 * want[e][k] + 2);
    }
  // Nine bytes are three vertices, one and a half rows, and a lattice must end on a whole row.
  EXPECT_EQ(ErrorOf([&] { Make(5, 1, new ZRMStringDataSource(bytes.data(), 9, 8), 8, 8, 2)->GetNumberOfElements(); }),
            "ZRMLatticeFormGouraudTriangleMeshShading::UnpackDataSource: invalid shading data stream");
  // A single row has no cells, yet reading it counts as a finished unpacking, unlike the empty
  // stream at the end of this test.
  auto one = Make(5, 1, new ZRMStringDataSource(bytes.data(), 6, 8), 8, 8, 2);
  EXPECT_EQ(one->GetNumberOfElements(), 0);
  EXPECT_TRUE(one->IsUnpacked());
  // n = 3 with one function: one value t per vertex, decoded with decode values 4 and 5.
  const double unit[] = {0, 1}, c0[] = {0, 0, 0}, c1[] = {1, 1, 1};
  ZRMFunction* f = new ZRMExponentialFunction(1, 3, unit, c0, c1);
  // With a function the colour part shrinks to one pair, for the single value t.
  const double decode[] = {0, 255, 0, 255, 0, 1};
  auto withFunction = Make(5, 3, new ZRMStringDataSource(bytes.data(), 12, 8), 8, 8, 2, decode, &f, 1);
  EXPECT_EQ(withFunction->GetValuesPerVertex(), 1);
  // Point 2 of the second triangle is vertex 3, bytes 9 to 11, whose last byte 11 decodes to 11 /
  // 255.
  EXPECT_DOUBLE_EQ(withFunction->GetElement(1).GetColor(2, 0), 11 / 255.0);
  auto empty = Make(5, 1, new ZRMStringDataSource(), 8, 8, 2);
  EXPECT_EQ(empty->GetNumberOfElements(), 0);
  EXPECT_FALSE(empty->IsUnpacked());
}

// y is x plus 100, so swapped coordinates would show; base + count must be at most 156 for y to
// fit 8 bits.
void PutPoints(Packer& p, int count, int base) {
  for (int k = 0; k < count; ++k) p.Put(uint32_t(base + k), 8).Put(uint32_t(100 + base + k), 8);
}

TEST(ZRMMeshShading, CoonsAndTensorPatches) {
  Packer p;
  p.Put(0, 8);
  PutPoints(p, 12, 0);
  for (int c = 0; c < 4; ++c) p.Put(uint32_t(200 + c), 8);
  ZRMStringDataSource* one = p.Take();
  ASSERT_EQ(one->GetByteCount(), 29u);
  std::vector<uint8_t> bytes(one->GetData(), one->GetData() + 29);
  auto s = Make(6, 1, one, 8, 8, 8);
  ASSERT_EQ(s->GetNumberOfElements(), 1);
  // Point 12 is not in the stream; unpacking must have computed it. With x equal to the index it
  // is (72 - 24 + 36 - 6) / 9, about 8.67.
  EXPECT_NE(s->GetElement(0).GetControlPointX(12), 0);
  // One more byte is a record cut short.
  bytes.push_back(0);
  EXPECT_EQ(ErrorOf([&] { Make(6, 1, new ZRMStringDataSource(bytes.data(), 30, 8), 8, 8, 8)->GetNumberOfElements(); }),
            "ZRMStringDataSource::GetBits(): out of range");

  // A second record with flag 1 shares points 3 to 6 and colours 1 and 2.
  Packer q;
  q.Put(0, 8);
  PutPoints(q, 12, 0);
  for (int c = 0; c < 4; ++c) q.Put(uint32_t(200 + c), 8);
  q.Put(1, 8);
  PutPoints(q, 8, 50);
  q.Put(210, 8).Put(211, 8);
  auto two = Make(6, 1, q.Take(), 8, 8, 8);
  ASSERT_EQ(two->GetNumberOfElements(), 2);
  const ZRMMeshElement& e = two->GetElement(1);
  // Shared points come from the previous patch: new point k is old point 3 + k, whose x equals its
  // index.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(e.GetControlPointX(k), 3 + k);
  for (int k = 4; k < 12; ++k) EXPECT_EQ(e.GetControlPointX(k), 50 + k - 4);
  EXPECT_EQ(e.GetColor(0, 0), 201);
  EXPECT_EQ(e.GetColor(1, 0), 202);
  EXPECT_EQ(e.GetColor(3, 0), 211);

  Packer r;
  // Two-bit flags put the stream off byte boundaries: 2 + 256 + 32 + 2 + 192 + 16 = 500 bits, so
  // Take adds four. Those read as flag 0 plus two bits, too few for a coordinate.
  r.Put(0, 2);
  PutPoints(r, 16, 0);
  for (int c = 0; c < 4; ++c) r.Put(uint32_t(c), 8);
  r.Put(3, 2);  // previous points 9, 10, 11, 0 and colours 3, 0
  PutPoints(r, 12, 60);
  r.Put(9, 8).Put(8, 8);
  auto tensor = Make(7, 1, r.Take(), 8, 8, 2);
  // The padding of the last byte starts another record, which runs past the end.
  EXPECT_EQ(ErrorOf([&] { tensor->GetNumberOfElements(); }), "ZRMStringDataSource::GetBits(): out of range");
  EXPECT_FALSE(tensor->IsUnpacked());
}

TEST(ZRMMeshShading, DamagedStreamsAndConstructorChecks) {
  // The record is long enough for the largest layout, 16 points and 4 colours, so that the flag
  // and not the length is what gets refused.
  auto flag = [](int value, int bits) {
    Packer p;
    p.Put(uint32_t(value), uint32_t(bits));
    PutPoints(p, 16, 0);
    for (int c = 0; c < 4; ++c) p.Put(0, 8);
    return p.Take();
  };
  struct Case {
    int type, flag;
    const char* message;
  };
  // Flag 3 is refused outright for type 4 but is valid in patch meshes, where only its place in
  // the first record is wrong; hence the different messages.
  const Case table[] = {
      {4, 3, "ZRM: encountered a Type 4 Shading with an invalid data stream (flag=3 is not allowed!)"},
      {4, 1, "ZRM: encountered a Type 4 Shading with an invalid data stream (the first flag must be 0)"},
      {4, 2, "ZRM: encountered a Type 4 Shading with an invalid data stream (the first flag must be 0)"},
      {6, 1, "ZRM: encountered a Type 6 Shading with an invalid data stream (the first flag must be 0)"},
      {6, 3, "ZRM: encountered a Type 6 Shading with an invalid data stream (the first flag must be 0)"},
      {7, 2, "ZRM: encountered a Type 7 Shading with an invalid data stream (the first flag must be 0)"},
  };
  for (const Case& c : table) {
    auto s = Make(c.type, 1, flag(c.flag, 8), 8, 8, 8);
    // Caught by type, since a bad flag must arrive as std::runtime_error; the range errors of the
    // data source further down are std::logic_error.
    try {
      s->GetNumberOfElements();
      ADD_FAILURE() << c.message;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }

  // Records cut short: the data source's range check refuses them, keeping the whole elements.
  Packer cut;
  // One whole triangle of 12 bytes, then 3 of the 4 bytes of a flag-1 record.
  cut.Put(0, 8);
  PutVertex(cut, 1, 1, 1);
  cut.Put(0, 8);
  PutVertex(cut, 2, 2, 2);
  cut.Put(0, 8);
  PutVertex(cut, 3, 3, 3);
  cut.Put(1, 8).Put(4, 8).Put(4, 8);  // the colour is missing
  // A view of the elements a failed unpacking keeps.
  struct Held : ZRMFreeFormGouraudTriangleMeshShading {
    using ZRMFreeFormGouraudTriangleMeshShading::ZRMFreeFormGouraudTriangleMeshShading;
    // Reads the container directly, because GetNumberOfElements would start unpacking again and
    // throw.
    size_t Count() const { return elements_.size(); }
  };
  Held cutMesh(1, cut.Take(), 8, 8, 8, kDecode8, nullptr, 0);
  EXPECT_EQ(ErrorOf([&] { cutMesh.GetNumberOfElements(); }), "ZRMStringDataSource::GetBits(): out of range");
  EXPECT_FALSE(cutMesh.IsUnpacked());
  EXPECT_EQ(cutMesh.Count(), 1u);
  // Asked again, the stream is read again from the start: the whole triangle, not two.
  EXPECT_THROW(cutMesh.GetElement(0), std::logic_error);
  EXPECT_EQ(cutMesh.Count(), 1u);
  // The stream has 224 bits, so the zero flag, the points and three colours are read and the
  // fourth colour fails.
  std::vector<uint8_t> shortPatch(28, 0);  // 232 bits needed
  EXPECT_EQ(
      ErrorOf([&] {
        Make(6, 1, new ZRMStringDataSource(shortPatch.data(), shortPatch.size(), 8), 8, 8, 8)->GetNumberOfElements();
      }),
      "ZRMStringDataSource::GetBits(): out of range");

  const double unit[] = {0, 1}, c0[] = {0}, c1[] = {1};
  struct Check {
    int type, n, c, b, last;
    const double* decode;
    bool data;
    int functions;  // -1: a null entry, -2: an array with count 0, -3: promised but null
    const char* message;
  };
  // The row with 7 coordinate bits and 32 component bits is wrong twice and pins the order: the
  // component width is checked first.
  const Check checks[] = {
      {4, 0, 8, 8, 8, kDecode8, true, 0,
       "ZRMShading::ZRMShading: the number of color components in the shading must be > 0."},
      {4, 1, 8, 3, 8, kDecode8, true, 0,
       "ZRMMeshShading::ZRMMeshShading: bitsPerComponent must be 1, 2, 4, 8, 12 or 16."},
      {6, 1, 7, 32, 8, kDecode8, true, 0,
       "ZRMMeshShading::ZRMMeshShading: bitsPerComponent must be 1, 2, 4, 8, 12 or 16."},
      {6, 1, 7, 8, 8, kDecode8, true, 0,
       "ZRMMeshShading::ZRMMeshShading: bitsPerCoordinate must be 1, 2, 4, 8, 12, 16, 24 or 32."},
      {7, 1, 8, 8, 8, nullptr, true, 0, "ZRMMeshShading::ZRMMeshShading(): decode must not be NULL."},
      {7, 1, 8, 8, 8, kDecode8, false, 0, "ZRMMeshShading::ZRMMeshShading(): dataSource must not be NULL."},
      {4, 1, 8, 8, 8, kDecode8, true, -3,
       "ZRMMeshShading::ZRMMeshShading: functions were promised but functions array is NULL."},
      {4, 1, 8, 8, 8, kDecode8, true, -1, "ZRMShading::ZRMShading: function must not be NULL"},
      {5, 1, 8, 8, 2, kDecode8, true, -2, "ZRMShading::ZRMShading: functions inconsistent"},
      {5, 2, 8, 8, 2, kDecode8, true, 1, "ZRMShading::FunctionsSanityCheck: function must be 1-in, n-out"},
      {4, 1, 8, 8, 3, kDecode8, true, 1,
       "ZRMFreeFormGouraudTriangleMeshShading::ZRMFreeFormGouraudTriangleMeshShading(): bits per flag must be 2, 4 "
       "or 8."},
      {6, 1, 8, 8, 16, kDecode8, true, 0,
       "ZRMCoonsPatchMeshShading::ZRMCoonsPatchMeshShading(): bits per flag must be 2, 4 or 8."},
      {7, 1, 8, 8, 1, kDecode8, true, 0,
       "ZRMTensorProductPatchMeshShading::ZRMTensorProductPatchMeshShading(): bits per flag must be 2, 4 or 8."},
      {5, 1, 8, 8, 1, kDecode8, true, 1,
       "ZRMLatticeFormGouraudTriangleMeshShading::ZRMLatticeFormGouraudTriangleMeshShading(): vertices per row must "
       "be >= 2."},
  };
  for (const Check& k : checks) {
    SCOPED_TRACE(k.message);
    // The caller keeps the data and the function when construction fails.
    auto data = std::make_unique<ZRMStringDataSource>();
    auto f = std::make_unique<ZRMExponentialFunction>(1, 1, unit, c0, c1);
    // A null entry when asked for, else a function with one output; set against n = 2, that output
    // count is what the sanity check refuses.
    ZRMFunction* array[] = {k.functions == -1 ? nullptr : f.get()};
    ZRMFunction* const* fs = k.functions == -3 ? nullptr : array;
    // -2 gives a count of 0 with the array present, -1 and -3 give 1, and the other values are the
    // count itself.
    const int number = k.functions == -2 ? 0 : k.functions < 0 ? 1 : k.functions;
    if (k.functions == 0) fs = nullptr;
    EXPECT_EQ(ErrorOf([&] {
                ZRMStringDataSource* d = k.data ? data.get() : nullptr;
                if (k.type == 4) ZRMFreeFormGouraudTriangleMeshShading(k.n, d, k.c, k.b, k.last, k.decode, fs, number);
                if (k.type == 5)
                  ZRMLatticeFormGouraudTriangleMeshShading(k.n, d, k.c, k.b, k.last, k.decode, fs, number);
                if (k.type == 6) ZRMCoonsPatchMeshShading(k.n, d, k.c, k.b, k.last, k.decode, fs, number);
                if (k.type == 7) ZRMTensorProductPatchMeshShading(k.n, d, k.c, k.b, k.last, k.decode, fs, number);
              }),
              k.message);
  }
}

TEST(ZRMMeshShading, EqualityAndClones) {
  auto bytes = [] {
    Packer p;
    p.Put(0, 8);
    PutPoints(p, 12, 0);
    for (int c = 0; c < 4; ++c) p.Put(uint32_t(c), 8);
    return p.Take();
  };
  auto a = Make(6, 1, bytes(), 8, 8, 8);
  auto b = Make(6, 1, bytes(), 8, 8, 8);
  // The clip flag (SetClipFlag, the flag SetNoClip sets) is off when made.
  EXPECT_FALSE(a->GetNoClip());
  a->SetClipFlag(true);
  EXPECT_TRUE(a->GetNoClip());
  a->SetClipFlag(false);
  EXPECT_FALSE(a->GetNoClip());
  b->SetNoClip(true);
  b->GetNumberOfElements();
  // b differs in its clip flag and has been unpacked while a has not; neither may affect equality.
  EXPECT_TRUE(a->IsEqual(*b));
  EXPECT_FALSE(a->IsEqual(*Make(6, 1, bytes(), 8, 8, 4)));
  EXPECT_FALSE(a->IsEqual(*Make(7, 1, bytes(), 8, 8, 8)));
  const double other[] = {0, 255, 0, 254, 0, 255};
  EXPECT_FALSE(a->IsEqual(*Make(6, 1, bytes(), 8, 8, 8, other)));
  std::unique_ptr<ZRMShading> copy(b->Clone());
  // The original goes before the copy is used, so the checks below show that the copy does not
  // lean on b's data or elements.
  b.reset();
  auto* mesh = static_cast<ZRMMeshShading*>(copy.get());
  EXPECT_TRUE(mesh->IsUnpacked());
  EXPECT_TRUE(mesh->GetNoClip());
  EXPECT_EQ(mesh->GetNumberOfElements(), 1);
  EXPECT_TRUE(mesh->IsEqual(*a));
  EXPECT_EQ(mesh->GetDataSource()->GetByteCount(), 29u);
}

// --- Against Ghostscript's pdfwrite and qpdf ----------------------------------------------------

std::string Output(const std::string& command) {
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return "";
  std::string out;
  char buffer[4096];
  while (size_t got = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, got);
  if (::pclose(p) != 0) return "";
  return out;
}

// The numbers after "/Key" in a dictionary printed by qpdf: one number, or an array's values.
std::vector<double> Numbers(const std::string& dict, const std::string& key) {
  std::vector<double> out;
  // The trailing space keeps a key from matching a longer one, as /Decode would /DecodeParms.
  const size_t at = dict.find(key + " ");
  if (at == std::string::npos) return out;
  std::istringstream in(dict.substr(at + key.size()));
  std::string token;
  in >> token;
  // Relies on blanks around the brackets, as in [ 0 1 ]; without them the bracket would not be a
  // token of its own.
  if (token != "[") return {std::stod(token)};
  while (in >> token && token != "]") out.push_back(std::stod(token));
  return out;
}

struct MeshSource {
  int type;
  int n;  // colour components
  int verticesPerRow;
  std::string colorSpace;
  std::vector<double> data;   // the DataSource array
  std::string function = "";  // a PostScript function dictionary: one value t per vertex
  int Values() const { return function.empty() ? n : 1; }
};

// Walks the PostScript source records as the shading type lays them out and checks each fresh
// point and colour of the unpacked elements (shared ones follow from the previous element).
void ExpectSource(const MeshSource& src, ZRMMeshShading& mesh, double xyTolerance, double colourTolerance) {
  size_t at = 0;
  // Past the end this gives NaN, which fails any EXPECT_NEAR, so a coordinate or colour asked for
  // too far is reported without reading outside the array.
  auto next = [&] { return at < src.data.size() ? src.data[at++] : NAN; };
  auto point = [&](const ZRMMeshElement& e, int k) {
    const double x = next(), y = next();
    EXPECT_NEAR(e.GetControlPointX(k), x, xyTolerance) << "point " << k;
    EXPECT_NEAR(e.GetControlPointY(k), y, xyTolerance) << "point " << k;
  };
  auto colour = [&](const ZRMMeshElement& e, int k) {
    for (int j = 0; j < src.Values(); ++j) EXPECT_NEAR(e.GetColor(k, j), next(), colourTolerance) << "colour " << k;
  };
  const int count = mesh.GetNumberOfElements();
  if (src.type == 5) {
    const int v = src.verticesPerRow;
    const int perVertex = 2 + src.Values();
    // The 54 numbers of the CMYK lattice, at 6 per vertex and 3 vertices per row, give 3 rows, so
    // 2 * 2 * 2 = 8 triangles.
    const int rows = int(src.data.size()) / (perVertex * v);
    ASSERT_EQ(count, 2 * (rows - 1) * (v - 1));
    for (int e = 0; e < count; ++e) {
      // Two triangles per cell, cells row by row. Element 5 with 3 vertices per row is the second
      // triangle of cell 2, at r = 1 and j = 0, so its corners are vertices 4, 6 and 7.
      const int cell = e / 2, r = cell / (v - 1), j = cell % (v - 1);
      const int corners[2][3][2] = {{{0, 0}, {0, 1}, {1, 0}}, {{0, 1}, {1, 0}, {1, 1}}};
      for (int k = 0; k < 3; ++k) {
        // Jumps straight to the vertex, because neighbouring cells share vertices that the source
        // lists once. The closing check on at is therefore skipped for lattices.
        at = size_t(((r + corners[e % 2][k][0]) * v + j + corners[e % 2][k][1]) * perVertex);
        point(mesh.GetElement(e), k);
        colour(mesh.GetElement(e), k);
      }
    }
    return;
  }
  for (int e = 0; e < count; ++e) {
    const ZRMMeshElement& el = mesh.GetElement(e);
    const int flag = int(next());
    if (src.type == 4) {
      // A flag of 1 or 2 brings a single new vertex, which becomes point 2; the other two points
      // were kept from before.
      point(el, flag == 0 ? 0 : 2);
      colour(el, flag == 0 ? 0 : 2);
      for (int k = 1; flag == 0 && k < 3; ++k) {
        next();  // the vertex's own flag
        point(el, k);
        colour(el, k);
      }
      continue;
    }
    const int points = src.type == 6 ? 12 : 16;
    // With a non-zero flag the first 4 points and 2 colours are shared with the previous patch, so
    // a type 6 record has 8 new points and 2 new colours, and a type 7 record 12 and 2.
    for (int k = flag == 0 ? 0 : 4; k < points; ++k) point(el, k);
    for (int k = flag == 0 ? 0 : 2; k < 4; ++k) colour(el, k);
  }
  // Leftover numbers mean that the mesh has fewer elements than the source describes.
  EXPECT_EQ(at, src.data.size());
}

std::vector<MeshSource> Sources() {
  std::vector<MeshSource> out;
  // Type 4: a flag-0 triangle, then flags 1 and 2, in RGB.
  out.push_back(
      {4, 3, 0, "/DeviceRGB", {0,   10,  10,  1,   0,   0,   0,   200, 20,  0,   1,   0,    0,    100,   180,  0,
                               0,   1,   1,   300, 150, 0.5, 0.5, 0.5, 2,   250, 300, 0.25, 0.75, 0.125, 0,    20,
                               400, 0.2, 0.4, 0.6, 0,   60,  420, 0.9, 0.1, 0.3, 0,   40,   500,  0.33,  0.66, 0.99}});
  // Type 5: three rows of three vertices in CMYK.
  MeshSource lattice{5, 4, 3, "/DeviceCMYK", {}};
  for (int r = 0; r < 3; ++r)
    for (int j = 0; j < 3; ++j) {
      const double v[] = {50.0 + 100 * j + 7 * r, 40.0 + 90 * r - 3 * j, 0.1 * j, 0.3 * r, 0.05 * (r + j), 1 - 0.1 * j};
      lattice.data.insert(lattice.data.end(), v, v + 6);
    }
  out.push_back(lattice);
  // Type 6: a flag-0 patch and patches of flags 1, 2 and 3 in gray.
  MeshSource coons{6, 1, 0, "/DeviceGray", {0}};
  const double ring[12][2] = {{100, 100}, {100, 150}, {100, 200}, {100, 250}, {150, 250}, {200, 250},
                              {250, 250}, {250, 200}, {250, 150}, {250, 100}, {200, 100}, {150, 100}};
  for (auto& p : ring) coons.data.insert(coons.data.end(), {p[0], p[1]});
  coons.data.insert(coons.data.end(), {0, 0.3, 0.6, 1});
  for (int f = 1; f <= 3; ++f) {
    coons.data.push_back(f);
    // A record with a non-zero flag: 8 points and 2 colours, shifted by f so that no two of these
    // patches list the same points.
    for (int k = 0; k < 8; ++k) coons.data.insert(coons.data.end(), {300.0 + 13 * k + f, 120.0 + 17 * k - 5 * f});
    coons.data.insert(coons.data.end(), {0.1 * f, 0.2 * f});
  }
  out.push_back(coons);
  // Type 7: a flag-0 tensor patch and one of flag 2 in RGB.
  MeshSource tensor{7, 3, 0, "/DeviceRGB", {0}};
  for (int k = 0; k < 16; ++k) tensor.data.insert(tensor.data.end(), {300.0 + 11 * k, 400.0 + 7 * (k % 5)});
  for (int c = 0; c < 4; ++c) tensor.data.insert(tensor.data.end(), {0.25 * c, 1 - 0.25 * c, 0.5});
  tensor.data.push_back(2);
  for (int k = 0; k < 12; ++k) tensor.data.insert(tensor.data.end(), {500.0 + 9 * k, 450.0 - 4 * k});
  for (int c = 0; c < 2; ++c) tensor.data.insert(tensor.data.end(), {0.7, 0.2 * c, 0.9});
  out.push_back(tensor);
  // With functions: the parameter t per vertex, in a lattice and a free-form mesh.
  out.push_back({5,
                 3,
                 2,
                 "/DeviceRGB",
                 {10, 10, 0, 100, 10, 0.25, 10, 100, 0.5, 100, 100, 1, 10, 190, 0.75, 100, 190, 0.125},
                 "<< /FunctionType 2 /Domain [0 1] /C0 [1 0 0] /C1 [0 0 1] /N 1 >>"});
  out.push_back({4,
                 1,
                 0,
                 "/DeviceGray",
                 {0, 10, 10, 0.1, 0, 200, 20, 0.2, 0, 100, 180, 0.9, 1, 300, 300, 0.4},
                 "<< /FunctionType 2 /Domain [0 1] /C0 [0] /C1 [1] /N 2 >>"});
  return out;
}

TEST(ZRMMeshShadingPeer, PdfwriteMeshesUnpackToTheirSource) {
  if (std::system("gs --version >/dev/null 2>&1") != 0 || std::system("qpdf --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "Ghostscript or qpdf is not installed";
  const std::filesystem::path dir = std::filesystem::path(QX_TEST_TMP_DIR) / "meshpeer";
  std::filesystem::create_directories(dir);
  const std::vector<MeshSource> sources = Sources();
  const std::string ps = (dir / "meshes.ps").string(), pdf = (dir / "meshes.pdf").string();
  {
    // The enclosing block closes the stream, so the file is complete on disk before Ghostscript
    // opens it.
    std::ofstream out(ps);
    // 17 significant digits let a double survive the trip through text unchanged.
    out.precision(17);
    for (const MeshSource& s : sources) {
      out << "<< /ShadingType " << s.type << " /ColorSpace " << s.colorSpace;
      if (s.type == 5) out << " /VerticesPerRow " << s.verticesPerRow;
      if (!s.function.empty()) out << " /Function " << s.function;
      out << " /DataSource [";
      for (double v : s.data) out << ' ' << v;
      out << " ] >> shfill\n";
    }
    out << "showpage\n";
  }
  ASSERT_EQ(std::system(("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=pdfwrite -sOutputFile='" + pdf + "' '" + ps +
                         "' >/dev/null 2>&1")
                            .c_str()),
            0);
  // The shading streams, in the order the shfills wrote them.
  std::vector<std::pair<int, std::string>> shadings;
  // Tries object numbers in rising order and keeps those that are streams with a shading type.
  // Entry i is then taken to belong to source i, so the order of Sources must match the order of
  // objects in the PDF.
  for (int obj = 1; obj < 64; ++obj) {
    const std::string dict = Output("qpdf --show-object=" + std::to_string(obj) + " '" + pdf + "' 2>/dev/null");
    if (dict.find("/ShadingType") != std::string::npos && dict.find("Object is stream") != std::string::npos)
      shadings.push_back({obj, dict});
  }
  ASSERT_EQ(shadings.size(), sources.size());
  for (size_t i = 0; i < sources.size(); ++i) {
    const MeshSource& src = sources[i];
    SCOPED_TRACE("type " + std::to_string(src.type));
    const std::string& dict = shadings[i].second;
    ASSERT_EQ(Numbers(dict, "/ShadingType"), std::vector<double>{double(src.type)});
    const std::string bin = (dir / ("mesh" + std::to_string(i) + ".bin")).string();
    ASSERT_EQ(std::system(("qpdf --show-object=" + std::to_string(shadings[i].first) + " --filtered-stream-data '" +
                           pdf + "' > '" + bin + "'")
                              .c_str()),
              0);
    std::ifstream in(bin, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(bytes.empty());
    const int c = int(Numbers(dict, "/BitsPerCoordinate").at(0));
    const int b = int(Numbers(dict, "/BitsPerComponent").at(0));
    const int last =
        src.type == 5 ? int(Numbers(dict, "/VerticesPerRow").at(0)) : int(Numbers(dict, "/BitsPerFlag").at(0));
    const std::vector<double> decode = Numbers(dict, "/Decode");
    ASSERT_EQ(decode.size(), size_t(4 + 2 * src.Values()));
    // Any function of one input and n outputs: the test reads the packed values, not colours.
    std::vector<double> c0(size_t(src.n), 0), c1(size_t(src.n), 1);
    const double unit[] = {0, 1};
    ZRMFunction* f = src.function.empty() ? nullptr : new ZRMExponentialFunction(1, src.n, unit, c0.data(), c1.data());
    // Holds the function until Make succeeds and the mesh owns it; an exception before the release
    // frees it here.
    std::unique_ptr<ZRMFunction> guard(f);
    auto mesh = Make(src.type, src.n, new ZRMStringDataSource(bytes.data(), bytes.size(), 8), c, b, last, decode.data(),
                     f ? &f : nullptr, f ? 1 : 0);
    guard.release();
    ASSERT_EQ(mesh->GetValuesPerVertex(), src.Values());
    // Within the quantisation of the decode arrays: one step of each.
    const double xyStep = (decode[1] - decode[0]) / std::ldexp(1.0, c);
    const double colourStep = (decode[5] - decode[4]) / std::ldexp(1.0, b);
    ExpectSource(src, *mesh, xyStep, colourStep);
    EXPECT_TRUE(mesh->IsUnpacked());
  }
}

}  // namespace
