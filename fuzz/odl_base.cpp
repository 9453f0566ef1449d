// Operation sequences of the graphics stream with their arguments, sent into the head of a
// chain of up to three pipes (each with or without OWNGSTATE) in front of the base consumer,
// which records every definition. Every operation must report and return, never fault; the
// graphics-state depth stays within its 35 levels and the clip depth never goes below 0.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

#include "odl/odl_baseclass.h"
#include "odl/odl_keys.h"
#include "odl/odl_nullclass.h"
#include "odl/odl_pipeclass.h"

namespace {

// Each of the five special values comes up for one draw in eight, and 5, 6 and 7 all fall to the
// plain range of -2000 to 2000. Once the input has run out the draw gives 0, so every later
// argument is zero.
double Real(FuzzedDataProvider& in) {
  switch (in.ConsumeIntegralInRange<int>(0, 7)) {
    case 0:
      return 0;
    case 1:
      return 1e300;
    case 2:
      return -1e-300;
    case 3:
      return std::numeric_limits<double>::quiet_NaN();
    case 4:
      return std::numeric_limits<double>::infinity();
    default:
      return in.ConsumeFloatingPointInRange<double>(-2000, 2000);
  }
}

// The six entries are drawn independently, so a matrix may be singular or mix NaN and infinity
// with plain numbers.
void Matrix(FuzzedDataProvider& in, double m[6]) {
  for (int i = 0; i < 6; ++i) m[i] = Real(in);
}

}  // namespace

// The draws are taken in a fixed order: the pipe count, one flag per pipe, the vectorise flag,
// then the operations with their arguments. Adding or moving a draw changes what every stored
// input means.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  // Reports go to the Controller's output; keep the replay quiet.
  std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
  (void)quiet;
  // This reference is the run's own and is given up last; the consumer and each pipe are handed
  // one of theirs.
  ODL_TEnvironment* env = ODL_ContextAddRef(new ODL_TEnvironment());
  ODL_TBase* consumer = ODL_ConsumerAddRef(new ODL_TBase(ODL_ContextAddRef(env)));
  const int32_t all = 8191;
  consumer->Option("REGISTER_CC", &all, ODL_TYPE_INT);
  // A second reference to the consumer, because head and consumer are released separately at the
  // end, even when no pipe is added and both point to the same object.
  ODL_TBase* head = ODL_ConsumerAddRef(consumer);
  const int pipes = in.ConsumeIntegralInRange<int>(0, 3);
  // The chain grows from the back: each new pipe is linked to the current head and takes its
  // place. With two pipes, operations enter the second, then the first, then the consumer. The old
  // head is not released here, as the pipe in front still needs it.
  for (int i = 0; i < pipes; ++i) {
    auto* pipe = new ODL_TPipe(ODL_ContextAddRef(env));
    ODL_ConsumerAddRef(pipe);
    const int32_t own = in.ConsumeBool() ? 1 : 0;
    pipe->Option("OWNGSTATE", &own, ODL_TYPE_BOOLEAN);
    pipe->Link(head);
    head = pipe;
  }
  const int32_t vectorise = in.ConsumeBool() ? 1 : 0;
  consumer->Option("VECTORISE", &vectorise, ODL_TYPE_BOOLEAN);
  // Nonzero ids returned by the three screen and threshold definitions, kept so that later steps
  // can name halftones that exist.
  std::vector<uint32_t> halftones;
  // Without the test for remaining bytes, an exhausted input would go on drawing 0 and repeat the
  // first operation up to the step limit.
  for (int step = 0; step < 2000 && in.remaining_bytes() > 0; ++step) {
    double m[6];
    // The upper bound must match the last case, or a new operation is never reached.
    switch (in.ConsumeIntegralInRange<int>(0, 33)) {
      case 0: {
        static const char* const names[] = {ODL_BEGINJOB, ODL_BEGINPAGE, ODL_ENDPAGE, ODL_ENDJOB, ODL_ERASEPAGE, "x"};
        head->JobStructure(names[in.ConsumeIntegralInRange<int>(0, 5)], nullptr, 0);
        break;
      }
      case 1:
        Matrix(in, m);
        head->Xfrm(m);
        break;
      case 2:
        head->Translate(Real(in), Real(in));
        break;
      case 3:
        head->Rotate(Real(in));
        break;
      case 4:
        head->Scale(Real(in), Real(in));
        break;
      case 5:
        Matrix(in, m);
        head->SetMatrix(m);
        break;
      // Saves may far outnumber 35 in one run, and restores may come with nothing saved; the depth
      // check after the switch covers both.
      case 6:
        head->GstateSave();
        break;
      case 7:
        head->GstateRestore();
        break;
      case 8:
        head->GetCTMID();
        break;
      case 9:
        head->Moveto(Real(in), Real(in));
        break;
      case 10:
        head->Lineto(Real(in), Real(in));
        break;
      case 11:
        head->RMoveto(Real(in), Real(in));
        break;
      case 12:
        head->RLineto(Real(in), Real(in));
        break;
      case 13:
        head->Curveto(Real(in), Real(in), Real(in), Real(in), Real(in), Real(in));
        break;
      case 14:
        head->RCurveto(Real(in), Real(in), Real(in), Real(in), Real(in), Real(in));
        break;
      case 15:
        head->ClosePath();
        break;
      case 16:
        head->Render(in.ConsumeIntegralInRange<int32_t>(0, 5));
        break;
      case 17:
        head->EOClip();
        break;
      case 18:
        head->NZWClip();
        break;
      case 19:
        head->PopClip();
        break;
      case 20:
        head->StrokePath();
        break;
      case 21: {
        const uint32_t n = in.ConsumeIntegralInRange<uint32_t>(0, 14);
        std::vector<double> lengths(n);
        for (double& l : lengths) l = Real(in);
        head->SetDash(n, lengths.data(), Real(in));
        break;
      }
      // The colorant list ends with 0, so the drawn ones start at 1. The values are sized before
      // that 0 is appended: three colorants give four values and, with the terminator, four list
      // entries.
      case 22: {
        const int32_t number = in.ConsumeIntegralInRange<int32_t>(-1, 66);
        std::vector<int32_t> colorants(in.ConsumeIntegralInRange<size_t>(0, 140));
        for (int32_t& c : colorants) c = in.ConsumeIntegralInRange<int32_t>(1, 300);
        std::vector<double> values(colorants.size() + 1, 50);
        colorants.push_back(0);
        head->SetColor(number, colorants.data(), values.data());
        break;
      }
      case 23: {
        const int32_t index = in.ConsumeIntegralInRange<int32_t>(-1, 5000);
        head->DefColorant(index, in.ConsumeBool() ? "process" : nullptr, "Ink", nullptr);
        break;
      }
      case 24: {
        const uint32_t id = head->GblDefScreen("S", Real(in), Real(in), in.ConsumeBool() ? "Round" : nullptr);
        if (id) halftones.push_back(id);
        break;
      }
      // The extra sample keeps the array non-empty when the width or height is 0.
      case 25: {
        const uint32_t w = in.ConsumeIntegralInRange<uint32_t>(0, 16), h = in.ConsumeIntegralInRange<uint32_t>(0, 16);
        std::vector<uint16_t> samples(w * h + 1, 7);
        const uint32_t id = head->GblDefSampledScreen(Real(in), Real(in), 1, w, h, samples.data());
        if (id) halftones.push_back(id);
        break;
      }
      case 26: {
        const uint32_t w = in.ConsumeIntegralInRange<uint32_t>(0, 8), h = in.ConsumeIntegralInRange<uint32_t>(0, 8);
        const uint32_t w2 = in.ConsumeIntegralInRange<uint32_t>(0, 8), h2 = in.ConsumeIntegralInRange<uint32_t>(0, 8);
        std::vector<uint16_t> values(w * h + w2 * h2 + 1, 3);
        const uint32_t id = head->GblDefThresholds(w, h, w2, h2, values.data());
        if (id) halftones.push_back(id);
        break;
      }
      case 27: {
        // The test for an empty list comes first, since size() - 1 would wrap around on it.
        // Otherwise an arbitrary id and a recorded one are equally likely.
        const uint32_t id = halftones.empty() || in.ConsumeBool()
                                ? in.ConsumeIntegral<uint32_t>()
                                : halftones[in.ConsumeIntegralInRange<size_t>(0, halftones.size() - 1)];
        // A flushed id stays in the list, so later steps may flush or define it again.
        if (in.ConsumeBool())
          head->FlushHalftone(id);
        else
          head->DefHalftone(in.ConsumeIntegralInRange<int32_t>(0, 10), id);
        break;
      }
      case 28: {
        const int32_t colorants[] = {in.ConsumeIntegralInRange<int32_t>(1, 9), 0};
        const double values[] = {Real(in)};
        head->DefColor(in.ConsumeIntegralInRange<int32_t>(-1, 200), colorants, values);
        break;
      }
      case 29:
        head->SetIdxColor(in.ConsumeIntegralInRange<int32_t>(0, 65), in.ConsumeIntegralInRange<int32_t>(0, 200));
        break;
      case 30:
        head->SetInten(in.ConsumeIntegralInRange<int32_t>(0, 65), Real(in));
        break;
      case 31:
        head->SetTag(in.ConsumeIntegralInRange<int32_t>(0, 4), in.ConsumeBool() ? "t" : nullptr);
        break;
      case 32: {
        LineartHints hints{};
        hints.consume = in.ConsumeIntegralInRange<int32_t>(0, 7);
        head->ObjectLineart(in.ConsumeIntegral<uint32_t>(), Real(in), Real(in), in.ConsumeBool() ? &hints : nullptr);
        break;
      }
      case 33: {
        const int32_t flatness = in.ConsumeIntegralInRange<int32_t>(0, 300);
        head->SetFlatness(flatness);
        break;
      }
    }
    // Checked on the consumer after every step, so an abort points at the operation that broke the
    // limit. The depth counts from 1, not 0.
    if (consumer->GstateDepth() < 1 || consumer->GstateDepth() > 35 || consumer->State().clipDepth < 0) std::abort();
  }
  ODL_ConsumerRelease(head);
  ODL_ConsumerRelease(consumer);
  ODL_ContextRelease(env);
  return 0;
}
