// Photoshop path records into line-work masks: the first byte picks the image's real size, the
// rest are 26-byte records. A path is flattened, combined on the planar map and delivered, or
// refused with the Photoshop module's exception; every delivered region starts with a move,
// ends with a close, and its points lie on the half-unit grid within the reach of the fractions.
#include <cmath>
#include <cstdint>
#include <cstdlib>

#include <psd/psd_paths.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // A bounded number of records: the planar map's work grows with the crossings of all lines.
  const std::size_t records = std::min<std::size_t>((size - 1) / 26, 12);
  const double rows = 8 + (data[0] & 15) * 2, columns = 8 + (data[0] >> 4) * 2;
  try {
    const auto regions =
        PSD_TLWMaskTransfer::BuildMask(data + 1, static_cast<std::uint32_t>(records * 26), rows, columns, 2.0);
    for (const PSD_TKnotList& r : regions) {
      if (r.empty() || r.front().kind != PSD_kKnotMoveTo || r.back().kind != PSD_kKnotClose) std::abort();
      for (const ACQ_TKnotRecord& k : r) {
        if (k.kind != PSD_kKnotMoveTo && k.kind != PSD_kKnotLinkLineTo && k.kind != PSD_kKnotClose) std::abort();
        if (k.kind == PSD_kKnotClose) continue;
        // Within the reach of 8.24 fractions of the image (a path may pass its edges), on the
        // grid of half units.
        if (std::fabs(k.v1) > 128 * rows + 1 || std::fabs(k.h1) > 128 * columns + 1) std::abort();
        if (k.v1 * 2 != std::round(k.v1 * 2) || k.h1 * 2 != std::round(k.h1 * 2)) std::abort();
      }
    }
  } catch (const PSD_EACQ&) {
  }
  return 0;
}
