// The shading visitors: the common walk (geometry copied, functions and colours converted,
// packed mesh records converted one by one) and the three conversions.
#include "odl/zrm_shadingvisitor.h"

#include <cmath>
#include <stdexcept>
#include <string>

#include "odl/zrm_stringdatasource.h"

namespace {

// Lends raw pointers to a shading constructor, in the same order. The unique_ptrs still own the
// functions, so an exception before Release frees them.
std::vector<ZRMFunction*> Pointers(const std::vector<std::unique_ptr<ZRMFunction>>& functions) {
  std::vector<ZRMFunction*> out;
  for (const auto& f : functions) out.push_back(f.get());
  return out;
}

// Gives up ownership without deleting anything. It must run only after the constructor that
// received the pointers has returned: any earlier and a throw would leak the functions; left out,
// the vector's destructor would delete functions already handed to the new shading.
void Release(std::vector<std::unique_ptr<ZRMFunction>>& functions) {
  for (auto& f : functions) (void)f.release();
}

// Highest code that fits in the width, used as the divisor when a code is scaled to its range: 8
// bits give 255.
double Largest(int bits) { return bits >= 32 ? 4294967295.0 : static_cast<double>((uint64_t{1} << bits) - 1); }

}  // namespace

ZRMShadingConvertVisitor::~ZRMShadingConvertVisitor() = default;

// Takes ownership of built on entry, so an exception from Background deletes it and leaves result_
// as it was; result_ is replaced only in the last step.
void ZRMShadingConvertVisitor::Finish(const ZRMShading& source, ZRMShading* built) {
  std::unique_ptr<ZRMShading> shading(built);
  shading->SetAntiAlias(source.GetAntiAlias());
  if (source.GetBBox()) shading->SetBBox(source.GetBBox());
  // The converted values live in a temporary vector that dies at the end of this statement.
  // Background reads the source's array without a null test, so it is called only when there is
  // one.
  if (source.GetBackground()) shading->SetBackground(Background(source).data());
  result_ = std::move(shading);
}

void ZRMShadingConvertVisitor::Visit(ZRMAxialShading& s) {
  // Runs first because it throws on a wrong component count, before anything is converted or
  // allocated.
  Check(s, "axial shading", false);
  auto functions = ConvertFunctions(s);
  const std::vector<ZRMFunction*> p = Pointers(functions);
  auto* built = new ZRMAxialShading(Components(s), s.GetCoords(), p.data(), static_cast<int>(p.size()));
  Release(functions);
  // From here guard owns the shading, so a throwing setter deletes it; release() then passes it to
  // Finish, which takes ownership again.
  std::unique_ptr<ZRMShading> guard(built);
  built->SetDomain(s.GetDomain());
  built->SetExtend(s.GetExtend());
  Finish(s, guard.release());
}

void ZRMShadingConvertVisitor::Visit(ZRMRadialShading& s) {
  Check(s, "radial shading", false);
  auto functions = ConvertFunctions(s);
  const std::vector<ZRMFunction*> p = Pointers(functions);
  auto* built = new ZRMRadialShading(Components(s), s.GetCoords(), p.data(), static_cast<int>(p.size()));
  Release(functions);
  std::unique_ptr<ZRMShading> guard(built);
  built->SetDomain(s.GetDomain());
  built->SetExtend(s.GetExtend());
  Finish(s, guard.release());
}

void ZRMShadingConvertVisitor::Visit(ZRMFuncBasedShading& s) {
  Check(s, "function-based shading", false);
  auto functions = ConvertFunctions(s);
  const std::vector<ZRMFunction*> p = Pointers(functions);
  auto* built = new ZRMFuncBasedShading(Components(s), p.data(), static_cast<int>(p.size()));
  Release(functions);
  std::unique_ptr<ZRMShading> guard(built);
  built->SetDomain(s.GetDomain());
  // The matrix goes over unchanged, since only colours are converted and the geometry stays the
  // same.
  built->SetMatrix(s.GetMatrix());
  Finish(s, guard.release());
}

void ZRMShadingConvertVisitor::Visit(ZRMFreeFormGouraudTriangleMeshShading& s) {
  VisitMesh(s, "free-form Gouraud shaded triangle mesh shading", s.GetBitsPerFlag());
}
void ZRMShadingConvertVisitor::Visit(ZRMLatticeFormGouraudTriangleMeshShading& s) {
  // A lattice has no edge flags, so the shared last argument carries the vertices per row instead;
  // ConvertData tells the two meanings apart by the shading type.
  VisitMesh(s, "lattice-form Gouraud shaded triangle mesh shading", s.GetVerticesPerRow());
}
void ZRMShadingConvertVisitor::Visit(ZRMCoonsPatchMeshShading& s) {
  VisitMesh(s, "Coons patch mesh shading", s.GetBitsPerFlag());
}
void ZRMShadingConvertVisitor::Visit(ZRMTensorProductPatchMeshShading& s) {
  VisitMesh(s, "Tensor-product patch mesh shading", s.GetBitsPerFlag());
}

// Common path of the four mesh types. Decode array, functions and records are all converted before
// the new shading is built, because its constructor takes them together.
template <typename S>
void ZRMShadingConvertVisitor::VisitMesh(S& s, const char* kind, int flagOrRow) {
  Check(s, kind, true);
  const bool functional = s.GetNumberOfFunctions() > 0;
  // With functions a vertex carries one value t, so the array is six numbers, the x, y and t
  // ranges, kept as they are. Without them ColourDecode must supply ranges that match the codes
  // ConvertColour writes, or the new colours would decode wrongly.
  const std::vector<double> decode =
      functional ? std::vector<double>(s.GetDecode(), s.GetDecode() + 6) : ColourDecode(s);
  std::vector<std::unique_ptr<ZRMFunction>> functions;
  if (functional) functions = ConvertFunctions(s);
  // With functions only they carry colour: the records stay as they are (copied whole, or record
  // by record by a visitor that walks them, which checks them on the way).
  std::unique_ptr<ZRMStringDataSource> data = functional && !WalksRecordsWithFunctions()
                                                  ? std::make_unique<ZRMStringDataSource>(*s.GetDataSource())
                                                  : ConvertData(s, flagOrRow);
  const std::vector<ZRMFunction*> p = Pointers(functions);
  // Data and functions are passed as raw pointers and stay owned here until the constructor
  // returns; ownership is dropped straight afterwards. Without functions the constructor gets a
  // null pointer and a count of 0.
  auto* built = new S(Components(s), data.get(), s.GetBitsPerCoordinate(), s.GetBitsPerComponent(), flagOrRow,
                      decode.data(), p.empty() ? nullptr : p.data(), static_cast<int>(p.size()));
  (void)data.release();
  Release(functions);
  Finish(s, built);
}

// Walks the packed records from first to last, copying flags and coordinates bit for bit and
// sending each vertex colour through ConvertColour. Fields follow one another without padding, so
// a single wrong width would shift everything after it.
std::unique_ptr<ZRMStringDataSource> ZRMShadingConvertVisitor::ConvertData(const ZRMMeshShading& s,
                                                                           int flagOrRow) const {
  const ZRMStringDataSource& in = *s.GetDataSource();
  const uint64_t bits = 8 * in.GetByteCount();
  const uint32_t c = static_cast<uint32_t>(s.GetBitsPerCoordinate());
  const int type = s.GetShadingType();
  const std::string op = DataOperation();
  // A vertex colour is one value t with functions, else one value per component.
  const bool functional = s.GetNumberOfFunctions() > 0;
  const uint64_t k = static_cast<uint64_t>(s.GetBitsPerComponent());
  const uint64_t inColour = functional ? k : static_cast<uint64_t>(s.GetNumberOfColorComponents()) * k;
  const uint64_t outColour = functional ? k : static_cast<uint64_t>(Components(s)) * k;
  uint64_t rows = 0;
  if (type == 5) {
    // Bits in one row of vertices. With 3 vertices per row, 16-bit coordinates and three 8-bit
    // components, a row is 3 * (32 + 24) = 168 bits, so a 42-byte stream (336 bits) holds 2 rows.
    // An empty row or a remainder is refused.
    const uint64_t row = static_cast<uint64_t>(flagOrRow) * (2 * c + inColour);
    if (row == 0 || bits % row != 0) throw std::runtime_error(op + ": invalid shading data stream");
    rows = bits / row;
  }
  // A lattice's converted size is known exactly; other meshes take the visitor's estimate.
  const uint64_t capacity = type == 5    ? rows * static_cast<uint64_t>(flagOrRow) * (2 * c + outColour)
                            : functional ? bits
                                         : Capacity(s, bits);
  // The capacity only sizes the buffer in advance; AppendBits enlarges it if the estimate proves
  // too low.
  auto out = std::make_unique<ZRMStringDataSource>(capacity);
  // The one read position, shared by reference with the lambdas and ConvertColour. Each must
  // advance it by exactly the input bits of its field, whatever it writes to the output.
  uint64_t at = 0;
  auto copy = [&](uint32_t width) { out->AppendBits(in.ReadBits(at, width), width); };
  auto vertex = [&]() {
    copy(c);
    copy(c);
    ConvertColour(s, in, at, *out);
  };
  if (type == 5) {
    for (uint64_t r = 0; r < rows; ++r)
      for (int v = 0; v < flagOrRow; ++v) vertex();
    return out;
  }
  const uint32_t f = static_cast<uint32_t>(flagOrRow);
  // Stops only when the records end exactly at the last bit; a record cut short makes ReadBits
  // throw.
  while (at < bits) {
    const uint32_t flag = in.ReadBits(at, f);
    out->AppendBits(flag, f);
    if (type == 4) {
      if (flag == 3)
        throw std::runtime_error(op +
                                 ": encountered a Type 4 Shading with an invalid data stream (flag=3 is not "
                                 "allowed!)");
      if (flag > 3) throw std::logic_error(op + ": got an unexpected value for 'flag'");
      vertex();
      // Flag 0 starts a new triangle, so two more vertices follow, each behind its own flag, which
      // is copied without a check. With 8-bit flags, 16-bit coordinates and 24 colour bits a
      // vertex takes 64 bits, so this record takes 192; flags 1 and 2 take 64.
      if (flag == 0) {
        copy(f);
        vertex();
        copy(f);
        vertex();
      }
      continue;
    }
    if (flag > 3) throw std::logic_error(op + ": got an unexpected value for 'flag'");
    const bool tensor = type == 7;
    // A patch with a nonzero flag shares an edge with the one before it, so its record leaves out
    // 4 points and 2 colours: 12 points become 8, or 16 become 12 for a tensor patch. Each point
    // is two coordinates, hence 2 * points copies.
    const int points = flag == 0 ? (tensor ? 16 : 12) : (tensor ? 12 : 8), colours = flag == 0 ? 4 : 2;
    for (int i = 0; i < 2 * points; ++i) copy(c);
    for (int i = 0; i < colours; ++i) ConvertColour(s, in, at, *out);
  }
  return out;
}

// Gray to CMYK.

void ZRMShadingGrayToCMYKVisitor::Check(const ZRMShading& s, const char* kind, bool) const {
  if (s.GetNumberOfColorComponents() != 1)
    throw std::logic_error(std::string("ZRMShadingGrayToCMYKVisitor::Visit(): the number of color components in the "
                                       "visited ") +
                           kind + " should be 1.");
}

// Needs exactly one function, whose single gray output the function visitor turns into CMYK;
// TakeFunction hands over the new function.
std::vector<std::unique_ptr<ZRMFunction>> ZRMShadingGrayToCMYKVisitor::ConvertFunctions(const ZRMShading& s) {
  if (s.GetNumberOfFunctions() != 1)
    throw std::logic_error(
        "ZRMShadingGrayToCMYKVisitor::ConvertFunctions(): expected a shading with only one function.");
  ZRMFunctionGrayToCMYKVisitor v;
  s.GetFunction(0)->Accept(v);
  std::vector<std::unique_ptr<ZRMFunction>> out;
  out.emplace_back(v.TakeFunction());
  return out;
}

// Pairs with ConvertColour, which leaves the gray code as it is: the inversion to black happens
// here, in the reversed K range. For a gray range of 0 to 1, K runs from 1 to 0, so 8-bit code 255
// (white) decodes to K = 0.
std::vector<double> ZRMShadingGrayToCMYKVisitor::ColourDecode(const ZRMMeshShading& s) const {
  const double* d = s.GetDecode();
  return {d[0], d[1], d[2], d[3], 0, 1, 0, 1, 0, 1, 1 - d[4], 1 - d[5]};
}

void ZRMShadingGrayToCMYKVisitor::ConvertColour(const ZRMMeshShading& s, const ZRMStringDataSource& in, uint64_t& at,
                                                ZRMStringDataSource& out) const {
  const uint32_t k = static_cast<uint32_t>(s.GetBitsPerComponent());
  const uint32_t gray = in.ReadBits(at, k);
  // Code 0 decodes to 0 for C, M and Y, whose ranges ColourDecode sets to 0..1.
  for (int i = 0; i < 3; ++i) out.AppendBits(0, k);
  out.AppendBits(gray, k);
}

std::vector<double> ZRMShadingGrayToCMYKVisitor::Background(const ZRMShading& s) const {
  // Black is the complement of gray: 0.25 gives K = 0.75.
  return {0, 0, 0, 1 - s.GetBackground()[0]};
}

// Transform.

void ZRMShadingTransformVisitor::Check(const ZRMShading& s, const char* kind, bool mesh) const {
  if (s.GetNumberOfColorComponents() == transformer_->GetInputDimension()) return;
  const std::string head =
      std::string("ZRMShadingTransformVisitor::Visit(): the number of color components in the visited ") + kind;
  throw std::logic_error(head + (mesh ? " does not match the input dimension of the color convertor."
                                      : " should be the same as the dimension of the input color space of the color "
                                        "convertor."));
}

std::vector<std::unique_ptr<ZRMFunction>> ZRMShadingTransformVisitor::ConvertFunctions(const ZRMShading& s) {
  ZRMFunctionTransformVisitor v(*transformer_, force_);
  // A single function yields all components at once, so the visitor can convert it directly.
  if (s.GetNumberOfFunctions() == 1) {
    s.GetFunction(0)->Accept(v);
  } else {
    // One function per component: sampled together over the colour functions' domain.
    const double* domain = nullptr;
    // The domain is stored in a different place for each type. The casts rely on the shading type
    // number agreeing with the object's real class.
    switch (s.GetShadingType()) {
      case 1:
        domain = static_cast<const ZRMFuncBasedShading&>(s).GetDomain();
        break;
      case 2:
        domain = static_cast<const ZRMAxialShading&>(s).GetDomain();
        break;
      case 3:
        domain = static_cast<const ZRMRadialShading&>(s).GetDomain();
        break;
      case 4:
      case 5:
      case 6:
      case 7:
        // Skips the x and y ranges of the decode array, leaving the range of t.
        domain = static_cast<const ZRMMeshShading&>(s).GetDecode() + 4;
        break;
      default:
        throw std::logic_error("ZRMShadingTransformVisitor: ShadingColorFunctionDomain(): unknown shading type");
    }
    // Borrowed pointers in component order; the transform mixes components, so the functions can't
    // be converted one at a time.
    std::vector<const ZRMFunction*> functions;
    for (int i = 0; i < s.GetNumberOfFunctions(); ++i) functions.push_back(s.GetFunction(i));
    v.SampleFunctions(functions.data(), static_cast<int>(functions.size()), domain);
  }
  std::vector<std::unique_ptr<ZRMFunction>> out;
  out.emplace_back(v.TakeFunction());
  return out;
}

// The transformer's output ranges become the new colour ranges, the same ones ConvertColour
// encodes against. Three output components give 4 + 6 = 10 numbers.
std::vector<double> ZRMShadingTransformVisitor::ColourDecode(const ZRMMeshShading& s) const {
  const double* d = s.GetDecode();
  std::vector<double> out = {d[0], d[1], d[2], d[3]};
  const double* r = transformer_->GetOutputRanges();
  out.insert(out.end(), r, r + 2 * transformer_->GetOutputDimension());
  return out;
}

void ZRMShadingTransformVisitor::ConvertColour(const ZRMMeshShading& s, const ZRMStringDataSource& in, uint64_t& at,
                                               ZRMStringDataSource& out) const {
  const int k = s.GetBitsPerComponent(), n = s.GetNumberOfColorComponents(), m = transformer_->GetOutputDimension();
  const double* d = s.GetDecode() + 4;
  const double* r = transformer_->GetOutputRanges();
  std::vector<double> values(static_cast<size_t>(n)), converted(static_cast<size_t>(m));
  // Maps each code linearly to its decode range: 8-bit code 51 in 0..1 becomes 51 / 255 = 0.2. All
  // inputs are read before the transform, which needs the whole colour.
  for (int i = 0; i < n; ++i)
    values[static_cast<size_t>(i)] =
        d[2 * i] + in.ReadBits(at, static_cast<uint32_t>(k)) * (d[2 * i + 1] - d[2 * i]) / Largest(k);
  transformer_->Transform(values.data(), converted.data());
  for (int i = 0; i < m; ++i)
    out.AppendBits(ZRMStringDataSource::Encode(converted[static_cast<size_t>(i)], r[2 * i], r[2 * i + 1],
                                               static_cast<uint32_t>(k)),
                   static_cast<uint32_t>(k));
}

std::vector<double> ZRMShadingTransformVisitor::Background(const ZRMShading& s) const {
  std::vector<double> out(static_cast<size_t>(transformer_->GetOutputDimension()));
  transformer_->Transform(s.GetBackground(), out.data());
  return out;
}

// Scales the whole stream by the growth in components: 1200 bits from 3 to 4 components give 1600.
// That is generous, as flags and coordinates don't grow. With no more outputs than inputs the old
// size is enough, and n == 0 must not reach the division.
uint64_t ZRMShadingTransformVisitor::Capacity(const ZRMShading& s, uint64_t bits) const {
  const int n = s.GetNumberOfColorComponents(), m = transformer_->GetOutputDimension();
  if (m <= n || n == 0) return bits;
  return static_cast<uint64_t>(std::llround(static_cast<double>(bits) * m / n));
}

// Slicing.

void ZRMShadingSlicingVisitor::Check(const ZRMShading& s, const char* kind, bool) const {
  if (static_cast<int>(mask_.size()) != s.GetNumberOfColorComponents())
    throw std::logic_error(std::string("ZRMShadingSlicingVisitor::Visit(): the dimensions of the shading visitor and "
                                       "the number of color components in the visited ") +
                           kind + " are not compatible.");
}

// The new shading has one component for each true entry of the mask.
int ZRMShadingSlicingVisitor::Components(const ZRMShading&) const {
  int n = 0;
  for (bool b : mask_) n += b;
  return n;
}

std::vector<std::unique_ptr<ZRMFunction>> ZRMShadingSlicingVisitor::ConvertFunctions(const ZRMShading& s) {
  std::vector<std::unique_ptr<ZRMFunction>> out;
  // A single function has its outputs sliced by the function visitor. Otherwise there is one
  // function per component and the kept ones are cloned whole: mask {true, false, true} clones
  // functions 0 and 2.
  if (s.GetNumberOfFunctions() == 1) {
    std::vector<bool> mask = mask_;
    ZRMFunctionSlicingVisitor v(mask);
    s.GetFunction(0)->Accept(v);
    out.emplace_back(v.TakeFunction());
    return out;
  }
  for (int i = 0; i < s.GetNumberOfFunctions() && i < static_cast<int>(mask_.size()); ++i)
    if (mask_[static_cast<size_t>(i)]) out.emplace_back(s.GetFunction(i)->Clone());
  return out;
}

std::vector<double> ZRMShadingSlicingVisitor::ColourDecode(const ZRMMeshShading& s) const {
  const double* d = s.GetDecode();
  std::vector<double> out = {d[0], d[1], d[2], d[3]};
  // Keeps the range pair of each kept component, so its raw codes still decode to the same values.
  // Mask {true, false, true} keeps d[4], d[5], d[8] and d[9].
  for (size_t i = 0; i < mask_.size(); ++i)
    if (mask_[i]) out.insert(out.end(), {d[4 + 2 * i], d[5 + 2 * i]});
  return out;
}

void ZRMShadingSlicingVisitor::ConvertColour(const ZRMMeshShading& s, const ZRMStringDataSource& in, uint64_t& at,
                                             ZRMStringDataSource& out) const {
  const uint32_t k = static_cast<uint32_t>(s.GetBitsPerComponent());
  if (s.GetNumberOfFunctions() > 0) {
    // With functions a vertex colour is its value t, copied unchanged.
    out.AppendBits(in.ReadBits(at, k), k);
    return;
  }
  for (size_t i = 0; i < mask_.size(); ++i) {
    // Dropped components are read too, because the position must move past them; otherwise the
    // next component would be taken from the wrong bits.
    const uint32_t raw = in.ReadBits(at, k);
    if (mask_[i]) out.AppendBits(raw, k);
  }
}

std::vector<double> ZRMShadingSlicingVisitor::Background(const ZRMShading& s) const {
  std::vector<double> out;
  for (size_t i = 0; i < mask_.size(); ++i)
    if (mask_[i]) out.push_back(s.GetBackground()[i]);
  return out;
}
