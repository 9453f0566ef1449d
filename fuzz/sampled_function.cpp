// Sampled functions from bytes: inputs and outputs, sizes, bits per sample, encode and decode
// and the sample data come from the input. Construction either refuses with a logic error or
// gives a function whose every evaluation (grid corners, the middle, values beyond the domain,
// NaN) stays inside its range and reads no byte beyond the data; a clone evaluates the same.
#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <vector>

#include "fuzz_util.h"
#include "odl/zrm_function.h"

using qxfuzz::Check;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const int m = in.ConsumeIntegralInRange<int>(0, 18);
  const int n = in.ConsumeIntegralInRange<int>(0, 4);
  const int bitChoices[] = {1, 2, 3, 4, 8, 12, 16, 24, 32};
  const int bits = bitChoices[in.ConsumeIntegralInRange<int>(0, 8)];
  std::vector<int> sizes;
  std::vector<double> domain, encode, range, decode;
  // Each input gets a grid size, a domain and an encode pair. The draws include sizes of -1 and 0
  // and a domain that ends below its start: lo 2 with -1 gives {2, 1}. An encode pair may run
  // backwards or past the largest grid index, 5.
  for (int i = 0; i < m; ++i) {
    sizes.push_back(in.ConsumeIntegralInRange<int>(-1, 6));
    const double lo = in.ConsumeIntegralInRange<int>(-4, 4);
    domain.insert(domain.end(), {lo, lo + in.ConsumeIntegralInRange<int>(-1, 4)});
    encode.insert(encode.end(),
                  {double(in.ConsumeIntegralInRange<int>(-2, 8)), double(in.ConsumeIntegralInRange<int>(-2, 8))});
  }
  // A range is never reversed but may be a single point. Decode is drawn independently of it, so
  // decoded values can fall outside the range and must be clipped.
  for (int j = 0; j < n; ++j) {
    const double lo = in.ConsumeIntegralInRange<int>(-2, 2);
    range.insert(range.end(), {lo, lo + in.ConsumeIntegralInRange<int>(0, 3)});
    decode.insert(decode.end(),
                  {double(in.ConsumeIntegralInRange<int>(-3, 3)), double(in.ConsumeIntegralInRange<int>(-3, 3))});
  }
  const bool useEncode = in.ConsumeBool(), useDecode = in.ConsumeBool(), cubic = in.ConsumeBool();
  // Taken last because it empties the provider. Declared before f and copy, so the bytes outlive
  // both.
  const std::vector<uint8_t> bytes = in.ConsumeRemainingBytes<uint8_t>();
  std::unique_ptr<ZRMSampledFunction> f;
  try {
    f = std::make_unique<ZRMSampledFunction>(m, n, sizes.data(), bits, domain.data(), range.data(),
                                             std::make_unique<ZRMStringDataSource>(bytes.data(), bytes.size(), 8));
  } catch (const std::logic_error&) {
    return 0;
  }
  // These calls are outside the try, so an exception from them ends the run as a failure. They
  // come before Clone so that the copy is compared with these settings in place.
  if (useEncode) f->SetEncode(encode.data());
  if (useDecode) f->SetDecode(decode.data());
  if (cubic) f->SetOrder(3);
  std::unique_ptr<ZRMFunction> copy(f->Clone());
  Check(copy->IsEqual(*f), "a clone equals its original");
  std::vector<double> x(static_cast<size_t>(m)), y(static_cast<size_t>(n)), z(y.size());
  // With m = 2 there are 8 points: 0 to 3 are the corners, one bit of p per input, and 4 to 7 put
  // both inputs at lo, at hi, beyond the domain and at NaN.
  const int points = m <= 6 ? (1 << m) + 4 : 8;
  for (int p = 0; p < points; ++p) {
    for (int i = 0; i < m; ++i) {
      const double lo = f->GetDomainLo(i), hi = f->GetDomainHi(i);
      switch (p < (1 << std::min(m, 6)) ? ((p >> (i % 6)) & 1) : p % 4) {
        case 0:
          x[static_cast<size_t>(i)] = lo;
          break;
        case 1:
          x[static_cast<size_t>(i)] = hi;
          break;
        case 2:
          // Even inputs land far below the domain, odd ones far above.
          x[static_cast<size_t>(i)] = (lo + hi) / 2 + 1e6 * (i % 2 ? 1 : -1);
          break;
        default:
          x[static_cast<size_t>(i)] = std::numeric_limits<double>::quiet_NaN();
          break;
      }
    }
    f->Evaluate(x.data(), y.data());
    copy->Evaluate(x.data(), z.data());
    for (int j = 0; j < n; ++j) {
      const double v = y[static_cast<size_t>(j)];
      // A NaN output fails here too, since both comparisons are false for it.
      Check(v >= f->GetRangeLo(j) && v <= f->GetRangeHi(j), "outputs stay inside the range");
      Check(v == z[static_cast<size_t>(j)], "a clone evaluates the same");
    }
  }
  return 0;
}
