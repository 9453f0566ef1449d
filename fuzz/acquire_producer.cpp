// Image files through the image-file producer into a consumer that accepts every image: file-type
// detection, the image modules' readers, the acquisition pipe and the producer's job, whatever
// the bytes. Every failure must be reported (never thrown out of the run), the job and page
// frame must stay balanced, and the rows sent must have the size the offer announced.
#include <acqfilters/acqf_filters.h>
#include <acqfilters/acqf_optional.h>
#include <jpeg/jfif_acq.h>
#include <psd/psd_acq.h>
#include <tiff/tiff_acq.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "fuzz_util.h"
#include "odl/odl_nullclass.h"
#include "odl/odlp_acquireclass.h"

namespace {

class Accepting : public ODL_TNull {
 public:
  using ODL_TNull::ODL_TNull;
  void JobStructure(const char* name, void* value, int32_t type) override {
    if (std::strcmp(name, "BEGINJOB") == 0) ++depth;
    if (std::strcmp(name, "ENDJOB") == 0) --depth;
    ODL_TNull::JobStructure(name, value, type);
  }
  int32_t ObjectImage(uint32_t, const char*, int32_t, const double*, uint32_t planes, uint32_t, uint32_t,
                      const OfferedDataMode* offered, RequestedDataMode*, const ImageHints*) override {
    expected = ODL_ImageDataSize(*offered, planes);
    received = 0;
    open = true;
    return ODL_AcceptImageAsIs;
  }
  void EndObjectImage() override {
    // A complete image has exactly the announced bytes; a failed one no more than them.
    if (open) qxfuzz::Check(received <= expected, "rows beyond the offered image");
    open = false;
  }
  void Binary(int64_t length, const void*) override { received += length; }
  int32_t ObjectLineart(uint32_t, double, double, LineartHints*) override { return 0; }
  int depth = 0;
  int64_t expected = 0, received = 0;
  bool open = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started =
      __QX_INITIALIZATION_FUNCTION_TIFF_IMODULE__() && __QX_INITIALIZATION_FUNCTION_PSD_IMODULE__() &&
      __QX_INITIALIZATION_FUNCTION_JFIF_IMODULE__() && __QX_INITIALIZATION_FUNCTION_ACQBASICFILTERS__() &&
      __QX_INITIALIZATION_FUNCTION_ACQFILTERS__();
  qxfuzz::Check(started, "image modules started");
  const std::string path = qxfuzz::WriteInput("image", data, size);
  auto* env = ODL_ContextAddRef(new ODL_TEnvironment());
  auto* consumer = new Accepting(ODL_ContextAddRef(env));
  ODL_ConsumerAddRef(consumer);
  ODLP_TAcquire* producer = ODLP_NewAcquireProducer(ODL_ContextAddRef(env));
  producer->Option("FILE", path.c_str(), 4);
  const int32_t on = 1;
  producer->Option("MASK", &on, 9);
  producer->Run(ODL_ConsumerAddRef(consumer));
  qxfuzz::Check(consumer->depth == 0, "job frame balanced");
  ODL_ObjectRelease(producer);
  ODL_ConsumerRelease(consumer);
  ODL_ContextRelease(env);
  return 0;
}
