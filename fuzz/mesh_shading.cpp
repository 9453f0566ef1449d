// Packed mesh data of types 4 to 7 with their bit widths, flag widths or vertices per row, decode
// arrays and colour counts from the input. Construction refuses with a logic error or gives a
// mesh whose unpacking either succeeds or refuses with a runtime error (flags, row layout) or the
// data source's out-of-range logic error; every element read back has the element kind and
// channel count of its type, and every decoded value lies within its decode pair.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <vector>

#include "fuzz_util.h"
#include "odl/zrm_meshshading.h"

using qxfuzz::Check;

namespace {

bool Within(double v, double a, double b) {
  const double lo = std::min(a, b), hi = std::max(a, b);
  const double slack = 1e-9 * (1 + hi - lo);
  return v >= lo - slack && v <= hi + slack;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int type = 4 + in.ConsumeIntegralInRange<int>(0, 3);
  const int n = in.ConsumeIntegralInRange<int>(0, 5);
  const int coordinateBits[] = {1, 2, 4, 8, 12, 16, 24, 32, 7};
  const int componentBits[] = {1, 2, 4, 8, 12, 16, 3};
  const int c = coordinateBits[in.ConsumeIntegralInRange<int>(0, 8)];
  const int b = componentBits[in.ConsumeIntegralInRange<int>(0, 6)];
  const int last = in.ConsumeIntegralInRange<int>(0, 9);  // flag bits or vertices per row
  const bool function = in.ConsumeBool();
  std::vector<double> decode;
  for (int k = 0; k < 4 + 2 * std::max(n, 1); ++k) decode.push_back(in.ConsumeIntegralInRange<int>(-100, 100));
  const int lastBits = in.ConsumeIntegralInRange<int>(1, 8);
  const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(4096);

  std::vector<double> c0(static_cast<size_t>(std::max(n, 1)), 0), c1(c0.size(), 1);
  const double unit[] = {0, 1};
  std::unique_ptr<ZRMFunction> f;
  if (function && n > 0) f = std::make_unique<ZRMExponentialFunction>(1, n, unit, c0.data(), c1.data());
  ZRMFunction* functions[] = {f.get()};
  auto source = std::make_unique<ZRMStringDataSource>(bytes.data(), bytes.size(), bytes.empty() ? 8 : lastBits);
  std::unique_ptr<ZRMMeshShading> mesh;
  try {
    ZRMFunction* const* fs = f ? functions : nullptr;
    const int number = f ? 1 : 0;
    switch (type) {
      case 4:
        mesh.reset(new ZRMFreeFormGouraudTriangleMeshShading(n, source.get(), c, b, last, decode.data(), fs, number));
        break;
      case 5:
        mesh.reset(
            new ZRMLatticeFormGouraudTriangleMeshShading(n, source.get(), c, b, last, decode.data(), fs, number));
        break;
      case 6:
        mesh.reset(new ZRMCoonsPatchMeshShading(n, source.get(), c, b, last, decode.data(), fs, number));
        break;
      default:
        mesh.reset(new ZRMTensorProductPatchMeshShading(n, source.get(), c, b, last, decode.data(), fs, number));
    }
  } catch (const std::logic_error&) {
    return 0;  // the caller keeps the source and the function
  }
  source.release();
  f.release();
  try {
    mesh->UnpackDataSource();
  } catch (const std::runtime_error&) {
  } catch (const std::logic_error&) {
  }
  const int channels = mesh->GetValuesPerVertex();
  std::unique_ptr<ZRMShading> copy(mesh->Clone());
  Check(copy->IsEqual(*mesh), "a clone equals its original");
  auto* other = static_cast<ZRMMeshShading*>(copy.get());
  Check(other->IsUnpacked() == mesh->IsUnpacked(), "a clone keeps the unpacked state");
  const int count = mesh->IsUnpacked() ? mesh->GetNumberOfElements() : 0;
  for (int e = 0; e < count; ++e) {
    const ZRMMeshElement& el = mesh->GetElement(e);
    Check(el.IsTriangle() == (type <= 5), "triangles for types 4 and 5, patches for 6 and 7");
    Check(el.GetNumberOfChannels() == channels, "one value per channel");
    const int explicitPoints = type == 6 ? 12 : el.GetNumberOfControlPoints();
    for (int p = 0; p < explicitPoints; ++p)
      Check(
          Within(el.GetControlPointX(p), decode[0], decode[1]) && Within(el.GetControlPointY(p), decode[2], decode[3]),
          "points within the decode ranges");
    for (int k = 0; k < el.GetNumberOfColors(); ++k)
      for (int j = 0; j < channels; ++j)
        Check(Within(el.GetColor(k, j), decode[size_t(4 + 2 * j)], decode[size_t(5 + 2 * j)]),
              "colours within the decode ranges");
  }
  return 0;
}
