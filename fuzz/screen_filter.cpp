// Screen filter files and screen records. The first byte chooses: even, the rest is a filter
// file applied to a screen whose record lies beside it (and a record the filter may name); odd,
// the rest is a screen record file read back. Every run ends without a fault, in bounded time
// and memory.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_util.h"
#include "odl/odl_nullclass.h"
#include "odl/odlp_pdfclass.h"
#include "odlppdf_screenfilter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (1u << 20)) return 0;
  std::FILE* quiet = std::freopen("/dev/null", "w", stdout);
  (void)quiet;
  const std::string folder = qxfuzz::ScratchDir();
  setenv("QX_CUSTOM_DAT_SCRNS", folder.c_str(), 1);
  if (data[0] & 1) {
    const std::string file = qxfuzz::WriteInput("input.scrn", data + 1, size - 1);
    if (std::FILE* f = std::fopen(file.c_str(), "rb")) {
      auto record = ScreenRecord_Read(f);
      std::fclose(f);
      if (record)
        qxfuzz::Check(record->samples.size() == 0 || record->samples.size() == uint64_t(record->width) * record->height,
                      "samples match the size");
    }
    return 0;
  }
  qxfuzz::WriteInput("F.xml", data + 1, size - 1);
  static const uint16_t samples[4] = {1, 2, 3, 4};
  auto target = ScreenRecord_NewSampled(2, 2, samples);
  target->name = "Dots";
  target->kind = 1;
  target->dotShape = "Round";
  ScreenRecord_Write(folder + "/Dots.scrn", *target);
  ODL_TEnvironment* env = ODL_ContextAddRef(new ODL_TEnvironment());
  ODL_TNull* consumer = ODL_NullCreate(env);  // prepares the environment's Controller
  ODLP_TPDF* producer = nullptr;
  try {
    producer = ODLP_TPDF_Create(ODL_ContextAddRef(env));
  } catch (...) {
    producer = nullptr;
  }
  if (producer) {
    ScreenFilter_Apply(producer, "F", "0123456789ABCDEF0123456789ABCDEF");
    ODL_ObjectRelease(producer);
  }
  ODL_ConsumerRelease(consumer);
  ODL_ContextRelease(env);
  return 0;
}
