// Photoshop files from memory: the sections, resources, composite rows and every layer channel
// are read (images of at most 4096 x 4096); the library's exceptions are the only way out.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "psd/psd_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  try {
    PSD_TFile file(data, static_cast<std::uint32_t>(size));
    if (std::uint64_t{file.ImageDataStart} + file.ImageDataLength != size) std::abort();
    std::uint8_t table[256];
    for (std::uint16_t i = 0; i < 5; ++i) {
      file.DuoInkTransfer(i, table);
      file.DuoInkName(i);
    }
    PSD_TResource res(file);
    res.Count();
    res.ResolutionInfo();
    res.AlphaPlaneInfo();
    if (file.Rows <= 4096 && file.Columns <= 4096 && file.Depth <= 32) {
      PSD_TImage image(file);
      std::vector<std::uint8_t> row(image.BytesPerRow);
      for (std::uint32_t p = 0; p < image.Planes && p < 8; ++p)
        for (std::uint32_t r = 0; r < image.Rows; ++r) image.ReadLine(r, p, row.data(), r & 1);
    }
    PSD_TLayers layers(file);
    for (std::uint16_t n = 0; n < layers.Layers() && n < 16; ++n) {
      if (!layers.Layer(n)) break;
      for (std::uint8_t c = 0; c < layers.Channels && c < 8; ++c) {
        PSD_TImage channel(layers, c);
        if (channel.BytesPerRow > 4096 || channel.Rows > 4096) continue;
        std::vector<std::uint8_t> row(channel.BytesPerRow);
        for (std::uint32_t r = 0; r < channel.Rows; ++r) channel.ReadLine(r, 0, row.data(), false);
      }
    }
  } catch (const PSD_EImage&) {
  }
  return 0;
}
