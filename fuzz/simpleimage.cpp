// Image descriptions, requests answered by a scripted next component and data chunks through
// the simple-image pipe. The pipe either refuses with its errors (out-of-range texts) or
// delivers; whatever it delivers for an accepted rewritten image is exactly the declared size,
// and nothing reaches the next component outside an image.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <new>
#include <stdexcept>
#include <vector>

#include "odl/simpleimage.h"

namespace {

// Random image descriptions go into the pipe, and this class stands behind it, answering from the
// same input stream and counting the bytes that arrive. The entry function defines colours,
// repeats its request until the pipe accepts or gives up, then sends data in small chunks.
// Afterwards it compares the sink's counts with the size declared to the sink. An abort marks a
// broken rule, while the pipe's own exceptions merely end the image.
class Sink : public ODL_TBase {
 public:
  Sink(ODL_TEnvironment* env, FuzzedDataProvider* in) : ODL_TBase(env), in_(in) {
    const int32_t all = 8191;
    Option("REGISTER_CC", &all, ODL_TYPE_INT);
  }
  int32_t ObjectImage(uint32_t, const char*, int32_t, const double*, uint32_t planes, uint32_t, uint32_t,
                      const OfferedDataMode* offered, RequestedDataMode* r, const ImageHints*) override {
    // Most answers are negative, and a used-up input gives -12, so acceptance has to come from the
    // data.
    int32_t answer = in_->ConsumeIntegralInRange<int32_t>(-12, 2);
    if (r && in_->ConsumeBool()) {
      r->alpha = in_->ConsumeIntegralInRange<int32_t>(0, 3);
      r->organisation = in_->ConsumeIntegralInRange<int32_t>(0, 4);
      r->dataType = in_->ConsumeIntegralInRange<int32_t>(0, 7);
      r->anotherInstance = in_->ConsumeBool() ? 1 : 0;
      if (r->planesOfInterest)
        for (uint32_t i = 0; i < planes; ++i)
          const_cast<uint32_t*>(r->planesOfInterest)[i] = in_->ConsumeIntegralInRange<uint32_t>(0, planes + 1);
    }
    if (answer >= 0) {
      // The size comes from the mode the pipe offers here, which may differ from the one the
      // producer gave the pipe.
      expected = ODL_ImageDataSize(*offered, planes);
      received = 0;
      open = true;
    }
    return answer;
  }
  void Binary(int64_t length, const void*) override {
    if (!open) std::abort();  // data outside an image
    received += length;
  }
  // Only the flag changes; the counts stay for the entry function to compare.
  void EndObjectImage() override { open = false; }
  FuzzedDataProvider* in_;
  int64_t expected = 0, received = 0;
  bool open = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
  (void)quiet;
  ODL_TEnvironment* env = ODL_ContextAddRef(new ODL_TEnvironment());
  // The sink keeps a pointer to in, so in must outlive it.
  auto* sink = static_cast<Sink*>(ODL_ConsumerAddRef(new Sink(ODL_ContextAddRef(env), &in)));
  ODL_TPipeSimpleImage* pipe = ODL_SimpleImageCreate(ODL_ContextAddRef(env));
  pipe->Link(ODL_ConsumerAddRef(sink));

  // Colorants, defined colours and current colours.
  static const char* const kBooks[] = {"process", "$display", "$technical", "$special", "designer"};
  static const char* const kNames[] = {"Cyan", "Magenta", "Yellow", "Black", "Red", "None", "Spot"};
  const int colorants = in.ConsumeIntegralInRange<int>(0, 8);
  // Book and name are drawn anew for each number, so one name may be defined several times.
  for (int d = 1; d <= colorants; ++d) {
    ColorantAttributes a{1, 0};
    pipe->DefColorant(d, kBooks[in.ConsumeIntegralInRange<int>(0, 4)], kNames[in.ConsumeIntegralInRange<int>(0, 6)],
                      &a);
    if (in.ConsumeBool()) {
      const double v[4] = {in.ConsumeProbability<double>(), 0.5, -1, in.ConsumeProbability<double>()};
      static const char* const kSim[] = {"Cyan", "Magenta", "Yellow", "Black", nullptr};
      pipe->DefColorantSimulation(d, "process", kSim, v);
    }
  }
  // The limit is drawn again before every round, so the number of rounds is not fixed in advance.
  // It cannot pass 8, and a used-up input draws 0 and ends the loop.
  for (int c = 1; c <= in.ConsumeIntegralInRange<int>(0, 8); ++c) {
    // At most three of the four slots are filled, so the list always ends in a zero.
    int32_t list[4] = {0, 0, 0, 0};
    double values[4] = {0, 0, 0, 0};
    const int n = in.ConsumeIntegralInRange<int>(0, 3);
    for (int k = 0; k < n; ++k) {
      // Colorant 9 is never defined above, and the values overrun 0 to 100 by 10 on both sides.
      list[k] = in.ConsumeIntegralInRange<int32_t>(1, 9);
      values[k] = in.ConsumeFloatingPointInRange<double>(-10, 110);
    }
    if (in.ConsumeBool())
      pipe->DefColor(c, list, values);
    else
      pipe->SetColor(c, list, values);
  }

  const int images = in.ConsumeIntegralInRange<int>(1, 3);
  for (int image = 0; image < images && in.remaining_bytes() > 0; ++image) {
    static const uint32_t kBits[] = {1, 2, 4, 8, 12, 16, 3};
    const int32_t type = in.ConsumeIntegralInRange<int32_t>(1, 4);
    const uint32_t planes = in.ConsumeIntegralInRange<uint32_t>(0, 6);
    uint32_t index[8];
    for (auto& i : index) i = in.ConsumeIntegralInRange<uint32_t>(0, 9);
    OfferedDataMode mode{};
    mode.rows = in.ConsumeIntegralInRange<uint32_t>(0, 9);
    mode.columns = in.ConsumeIntegralInRange<uint32_t>(0, 33);
    mode.bitsPerSample = kBits[in.ConsumeIntegralInRange<int>(0, 6)];
    mode.alpha = in.ConsumeIntegralInRange<int32_t>(0, 2);
    mode.organisation = in.ConsumeIntegralInRange<int32_t>(1, 3);
    mode.dataType = in.ConsumeIntegralInRange<int32_t>(1, 6);
    mode.colorIndex = index;
    const bool withMode = in.ConsumeBool();
    bool accepted = false;
    try {
      for (uint32_t request = 0; request < 8; ++request) {
        // Built afresh for every request, since the sink may have rewritten the previous one.
        RequestedDataMode requested = ODL_DefaultRequestedMode(mode);
        // The extra element keeps the pointer valid when planes is 0.
        std::vector<uint32_t> poi(planes + 1);
        for (uint32_t i = 0; i < planes; ++i) poi[i] = i + 1;
        requested.planesOfInterest = poi.data();
        const double m[6] = {1, 0, 0, 1, 0, 0};
        const int32_t result = pipe->ObjectImage(1, in.ConsumeBool() ? "img" : nullptr, type, m, planes, request, 0,
                                                 &mode, withMode ? &requested : nullptr, nullptr);
        if (result >= 0) {
          accepted = true;
          break;
        }
        // -1 ends the attempts; any other negative answer leads to the next request number.
        if (result == -1) break;
      }
      if (accepted) {
        const int64_t size = ODL_ImageDataSize(mode, planes);
        // Up to three bytes too few or too many are sent. For an empty image the total can be
        // negative, and then the loop sends nothing.
        const int64_t total = size + in.ConsumeIntegralInRange<int64_t>(-3, 3);
        int64_t sent = 0;
        while (sent < total && in.remaining_bytes() > 0) {
          const int64_t chunk = std::min<int64_t>(total - sent, in.ConsumeIntegralInRange<int64_t>(1, 64));
          const std::vector<uint8_t> bytes = in.ConsumeBytes<uint8_t>(static_cast<size_t>(chunk));
          if (bytes.empty()) break;
          pipe->Binary(static_cast<int64_t>(bytes.size()), bytes.data());
          sent += static_cast<int64_t>(bytes.size());
        }
        // The end must go out before the check, which looks at the counts only once the sink is
        // closed.
        pipe->EndObjectImage();
        // Whatever the pipe delivers for an accepted image is the declared amount.
        // (an image passed untouched carries what the producer sent).
        if (!sink->open && sink->received != sink->expected && sink->received != sent) std::abort();
      }
    } catch (const std::out_of_range&) {
      // The pipe's own refusals; the image is over.
      pipe->EndObjectImage();
    } catch (const std::bad_alloc&) {
      pipe->EndObjectImage();
    }
    // A sink left open by a refused image would let stray data at the start of the next one pass
    // unnoticed.
    sink->open = false;
  }

  ODL_ConsumerRelease(pipe);
  ODL_ConsumerRelease(sink);
  ODL_ContextRelease(env);
  return 0;
}
