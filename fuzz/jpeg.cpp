// The JPEG module's decoder: the input is a JPEG file. The marker walk either refuses it with
// one of the module's exceptions or the decoder delivers its lines (at most 2048) into planes
// of the frame's width.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "jpeg/jfif_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    JFIF_TDecoder d(data, size);
    if (d.Planes() < 1 || d.Planes() > 4 || d.Width() == 0) std::abort();
    std::vector<std::vector<std::uint8_t>> planes(4, std::vector<std::uint8_t>(d.Width()));
    std::uint8_t* ptrs[4] = {planes[0].data(), planes[1].data(), planes[2].data(), planes[3].data()};
    std::uint32_t lines = 0;
    while (lines < 2048 && d.NextLine(ptrs)) ++lines;
    if (lines < 2048 && lines != d.Height()) std::abort();
    if (d.IccProfile().size() > size || d.PhotoshopResources().size() > size) std::abort();
  } catch (const QX_EException&) {
  }
  return 0;
}
