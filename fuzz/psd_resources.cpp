// Photoshop image resource blocks (as TIFF, JPEG and EPS files carry them): the walk, the finds
// by number and name and the decoded resources; every resource handed out lies in the block.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "psd/psd_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > 0xFFFFFFFFu) return 0;
  PSD_TResource res(data, static_cast<std::uint32_t>(size));
  std::uint16_t number = 0;
  const std::uint8_t* p = nullptr;
  std::uint32_t length = 0;
  std::string name;
  int walked = 0;
  while (res.GetNext(number, p, length, name)) {
    if (p < data || p + length > data + size) std::abort();
    ++walked;
  }
  if (walked != res.Count()) std::abort();
  for (std::uint16_t n : {1005, 1006, 1045, 1047, 1021, 1036})
    if (res.Find(n, p, length, name) && (p < data || p + length > data + size)) std::abort();
  res.Find(std::string("Path 1"), p, length);
  res.ResolutionInfo();
  res.AlphaPlaneInfo();
  std::uint16_t index;
  std::uint8_t option;
  res.IndexedTransparentColor(index);
  res.EPSOptions(option);
  PSD_DisplayInfoRecord display;
  for (std::uint8_t i = 0; i < 4; ++i) res.DisplayInfo(i, display);
  res.PreviewInfo();
  PSD_VersionInfoRecord version;
  res.VersionInfo(version);
  std::uint8_t table[256];
  bool override_;
  for (std::uint8_t i = 0; i < 4; ++i) {
    res.TransferFunction(i, table, override_);
    res.DuoInkTransfer(i, table);
    res.DuoInkName(i);
  }
  for (std::uint16_t i = 0; i < res.PathCount() && i < 8; ++i) {
    if (!res.PathInfo(static_cast<std::uint16_t>(res.PathID(i)), name)) std::abort();
    double a, b, c, d;
    res.PathBounds(a, b, c, d);
  }
  if (res.ClippingPathInfo(name)) {
    std::uint8_t raw[26];
    while (res.PathNextKnot(raw)) {
      PSD_KnotRecord knot;
      PSD_DecodeKnot(raw, knot);
    }
  }
  return 0;
}
