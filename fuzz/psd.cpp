// Photoshop files from memory: the sections, resources, composite rows and every layer channel
// are read (images of at most 4096 x 4096); the library's exceptions are the only way out. A
// file whose composite reads whole is read again without its last byte (the composite's end)
// and cut halfway into the composite: a cut file must never read without an error.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "psd/psd_file.h"

namespace {

// Whether every row of every plane of the composite reads (where its data start and end in the
// file are kept).
bool CompositeReads(const std::uint8_t* data, std::size_t size, std::uint32_t& start, std::uint32_t& end) {
  try {
    PSD_TFile file(data, static_cast<std::uint32_t>(size));
    if (file.Rows > 4096 || file.Columns > 4096 || file.Depth > 32) return false;
    PSD_TImage image(file);
    if (image.Rows == 0 || image.Planes == 0 || image.BytesPerRow == 0) return false;
    std::vector<std::uint8_t> row(image.BytesPerRow);
    for (std::uint32_t p = 0; p < image.Planes; ++p)
      for (std::uint32_t r = 0; r < image.Rows; ++r) image.ReadLine(r, p, row.data(), false);
    // The bytes the rows take: the compression field, then raw rows, or the row table and the
    // PackBits rows it counts (bytes after them are not the composite's).
    const std::uint8_t* at = data + file.ImageDataStart;
    const std::uint64_t count = std::uint64_t{image.Rows} * image.Planes;
    std::uint64_t used = 2 + count * image.BytesPerRow;
    if (image.PackBits) {
      used = 2 + 2 * count;
      for (std::uint64_t k = 0; k < count; ++k) used += std::uint32_t{at[2 + 2 * k]} << 8 | at[3 + 2 * k];
    }
    start = file.ImageDataStart;
    end = static_cast<std::uint32_t>(start + used);
    return true;
  } catch (const PSD_EImage&) {
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  // The file cut before the last byte of the composite's rows, or halfway into them, is
  // damaged and must read so.
  std::uint32_t start = 0, end = 0;
  if (size < (1u << 20) && CompositeReads(data, size, start, end) && start + 2 < end && end <= size) {
    std::uint32_t a = 0, b = 0;
    if (CompositeReads(data, end - 1, a, b) || CompositeReads(data, start + (end - start) / 2, a, b)) std::abort();
  }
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
