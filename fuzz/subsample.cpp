// Images into the subsample pipe: options, sizes, depths, plane counts, organisations, data
// types and placements, the next component's answers (scripted from the input, with changed
// sizes, regions and resampling targets), then the data in chunks of any size. Every operation
// must report and return, never fault; what goes downstream never exceeds the declared size of
// the offer the next component accepted, and data of exactly the offered size come out at
// exactly that size.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "odl/odl_keys.h"
#include "odl/odl_subsamplepipeclass.h"
#include "odl_fuzz_env.h"

namespace {

class Sink : public ODL_TBase {
 public:
  Sink(ODL_TEnvironment* env, FuzzedDataProvider& in) : ODL_TBase(env), in_(in) {}
  int32_t ObjectImage(uint32_t, const char*, int32_t, const double*, uint32_t planes, uint32_t, uint32_t,
                      const OfferedDataMode* offered, RequestedDataMode* requested, const ImageHints*) override {
    declared = ODL_ImageDataSize(*offered, planes);
    received = 0;
    const int answer = in_.ConsumeIntegralInRange<int>(-11, 1);
    if (requested) {
      requested->rows = in_.ConsumeIntegralInRange<uint32_t>(0, 400);
      requested->columns = in_.ConsumeIntegralInRange<uint32_t>(0, 400);
      requested->top = in_.ConsumeIntegralInRange<int32_t>(-5, 400);
      requested->bottom = in_.ConsumeIntegralInRange<int32_t>(-5, 400);
      requested->left = in_.ConsumeIntegralInRange<int32_t>(-5, 400);
      requested->right = in_.ConsumeIntegralInRange<int32_t>(-5, 400);
      requested->expensiveResampling = in_.ConsumeBool();
      requested->resamplingDelta = in_.ConsumeFloatingPointInRange<double>(-10, 200);
    }
    return answer;
  }
  void Binary(int64_t length, const void*) override { received += length; }
  int64_t declared = -1, received = 0;

 private:
  FuzzedDataProvider& in_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  ODL_TEnvironment* env = OdlFuzzEnvironment();
  auto* sink = static_cast<Sink*>(ODL_ConsumerAddRef(new Sink(ODL_ContextAddRef(env), in)));
  ODL_TPipeSubSample* pipe = ODL_NewPipeSubSample(ODL_ContextAddRef(env));
  pipe->Link(ODL_ConsumerAddRef(sink));
  pipe->JobStructure(ODL_BEGINPAGE, nullptr, 0);
  const int32_t ct = in.ConsumeIntegralInRange<int32_t>(-10, 2000), lp = in.ConsumeIntegralInRange<int32_t>(-10, 2000);
  const int32_t pdfill = in.ConsumeBool();
  pipe->Option("CTPPI", &ct, ODL_TYPE_INT);
  pipe->Option("LPPPI", &lp, ODL_TYPE_INT);
  pipe->Option("PDFILL", &pdfill, ODL_TYPE_BOOLEAN);
  static const uint32_t kBits[] = {1, 2, 4, 8, 12, 16};
  for (int image = 0; image < 4 && in.remaining_bytes() > 0; ++image) {
    OfferedDataMode o{};
    o.rows = in.ConsumeIntegralInRange<uint32_t>(0, 300);
    o.columns = in.ConsumeIntegralInRange<uint32_t>(0, 300);
    o.bitsPerSample = kBits[in.ConsumeIntegralInRange<int>(0, 5)];
    o.alpha = in.ConsumeIntegralInRange<int32_t>(0, 2);
    o.organisation = in.ConsumeIntegralInRange<int32_t>(0, 4);
    o.dataType = in.ConsumeIntegralInRange<int32_t>(0, 7);
    const uint32_t planes = in.ConsumeIntegralInRange<uint32_t>(0, 5);
    const int32_t type = in.ConsumeIntegralInRange<int32_t>(0, 5);
    double m[6];
    for (double& v : m) v = in.ConsumeFloatingPointInRange<double>(-50, 50) / 72;
    uint32_t request = 0;
    int32_t answer = 0;
    do {
      RequestedDataMode r = ODL_DefaultRequestedMode(o);
      answer = pipe->ObjectImage(1, "img", type, m, planes, request, 0, &o, &r, nullptr);
      request += in.ConsumeIntegralInRange<uint32_t>(1, 60);
    } while (answer < -1 && request < 260 && in.remaining_bytes() > 0);
    const bool exact = in.ConsumeBool();
    const int64_t total = exact ? ODL_ImageDataSize(o, planes) : in.ConsumeIntegralInRange<int64_t>(0, 300000);
    std::vector<uint8_t> bytes(static_cast<size_t>(total > 0 && total < (int64_t(1) << 24) ? total : 0));
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + (i >> 9));
    for (size_t at = 0; at < bytes.size();) {
      const size_t chunk = in.ConsumeIntegralInRange<size_t>(1, bytes.size() - at);
      pipe->Binary(static_cast<int64_t>(chunk), bytes.data() + at);
      at += chunk;
    }
    // A resampled image never sends more than the accepted size, and data of exactly the offered
    // size give exactly that size.
    if (pipe->Mode() != 0 && (sink->received > sink->declared || (exact && sink->received != sink->declared)))
      std::abort();
    pipe->EndObjectImage();
    sink->declared = -1;
  }
  ODL_ConsumerRelease(pipe);
  ODL_ConsumerRelease(sink);
  ODL_ContextRelease(env);
  return 0;
}
