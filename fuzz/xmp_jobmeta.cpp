// Job metadata: the input is an XMP packet. It is parsed and every reader runs over it; a value
// the toolkit cannot convert is its error, raised to the caller, and the lists stay within the
// item cap.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "jobmeta/xmp_jobmeta.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  XMPJobMeta meta;
  if (!meta.ParseFromBuffer(std::string(reinterpret_cast<const char*>(data), size))) return 0;
  try {
    XMPBasic basic;
    meta.ReadBasic(basic);
    XMPJobRef job;
    meta.ReadJobRef(job);
    std::int32_t version = 0;
    meta.ReadGrainfxVersion(version);
    std::vector<XMPGrainfxInk> inks;
    meta.ReadGrainfxInks(inks);
    if (inks.size() > XMPJobMeta::kMaxItems) std::abort();
    XMPGrainfxDimensions dimensions;
    meta.ReadGrainfxDimensions(dimensions);
    if (!dimensions.mergedfilm && dimensions.hasMargins == false &&
        (dimensions.margtop != 0 || dimensions.margright != 0))
      std::abort();
  } catch (const XMPJobMeta_Error&) {
  }
  return 0;
}
