// Image offers of random modes and data blocks of random lengths into the document builder's
// image handler and its internal feeder, and straight into the block converter: sizes, depths
// (0 to 17 bits), plane counts, alpha, organisations, data types, the answers to requests,
// then the data in blocks of any length. Every call must return, never fault; the converter
// never takes more than the image's bytes, and an image whose bytes all arrived is complete.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstdio>
#include <vector>

#include "compositing/ict.h"
#include "odl/odl_keys.h"
#include "odlquorpdf_image.h"
#include "odlquorpdf_imagefeeder.h"
#include "odlquorpdf_utils.h"

namespace {

void Sink(void*, int32_t, int32_t, const uint8_t*, int32_t) {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 16)) return 0;
  std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
  (void)quiet;
  FuzzedDataProvider in(data, size);
  LWQ_ImageMode mode;
  mode.rows = in.ConsumeIntegralInRange<int32_t>(-1, 64);
  mode.columns = in.ConsumeIntegralInRange<int32_t>(-1, 64);
  mode.bits = in.ConsumeIntegralInRange<int32_t>(0, 17);
  mode.alpha = in.ConsumeIntegralInRange<int32_t>(0, 3);
  mode.organisation = in.ConsumeIntegralInRange<int32_t>(0, 4);
  mode.dataType = in.ConsumeIntegralInRange<int32_t>(0, 7);
  const int32_t planes = in.ConsumeIntegralInRange<int32_t>(0, 6);
  const int32_t selected = in.ConsumeIntegralInRange<int32_t>(0, 6);

  // The converter alone: the bytes taken never exceed the image.
  LWQ_ImageConverter converter;
  if (converter.Configure(mode, planes, selected)) {
    std::vector<uint8_t> block;
    int64_t taken = 0;
    for (int i = 0; i < 64 && in.remaining_bytes() > 0; ++i) {
      block = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 300));
      taken += converter.Feed(block.data(), int32_t(block.size()), &Sink, nullptr);
    }
    if (mode.dataType != ODL_RLE && mode.dataType != ODL_RLE_INVERTED && taken > converter.InputExpected())
      __builtin_trap();
    if (converter.InputReceived() != converter.InputExpected() && converter.Complete()) __builtin_trap();
  }

  // The handler: offers answered until accepted or refused, then blocks and the end.
  ODLQUORPDF_Job* job = ODLQUORPDF_NewJob();
  const int32_t silent = 1;
  job->builder->Option("SILENT", &silent, ODL_TYPE_INT);
  {
    ImageObjectHandler handler(job->builder);
    const double matrix[6] = {in.ConsumeFloatingPointInRange<double>(-500, 500), 0, 0,
                              in.ConsumeFloatingPointInRange<double>(-500, 500), 0, 0};
    OfferedDataMode offered{uint32_t(mode.rows < 0 ? 0 : mode.rows),
                            uint32_t(mode.columns < 0 ? 0 : mode.columns),
                            uint32_t(mode.bits),
                            mode.alpha,
                            mode.organisation,
                            mode.dataType,
                            nullptr};
    const int32_t type = in.ConsumeIntegralInRange<int32_t>(0, 5);
    std::vector<uint32_t> interest(size_t(planes > 0 ? planes : 1), 1);
    for (uint32_t request = 0; request < 8; ++request) {
      RequestedDataMode requested{};
      requested.planesOfInterest = interest.data();
      const int32_t answer = handler.ObjectImage(0, "fuzz", type, matrix, uint32_t(planes), request, 0, &offered,
                                                 in.ConsumeBool() ? &requested : nullptr, nullptr);
      if (answer >= 0) break;
      if (answer == ODL_RefuseImage) break;
      if (answer == ODL_RequestDataOrganisationChange) offered.organisation = requested.organisation;
      if (answer == ODL_RequestSubOrSuperSampling) {
        offered.rows = requested.rows;
        offered.columns = requested.columns;
      }
    }
    for (int i = 0; i < 64 && in.remaining_bytes() > 0 && handler.IsOpen(); ++i) {
      const auto block = in.ConsumeBytes<uint8_t>(in.ConsumeIntegralInRange<size_t>(0, 300));
      handler.Binary(int64_t(block.size()), block.data());
    }
    handler.EndObject();
    ICT_Image* image = handler.TakeImage();
    ICT_delete(&image);
  }
  ODLQUORPDF_FreeJob(job);
  return 0;
}
