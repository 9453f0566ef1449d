// The Type 1 strippers over any bytes: the PFB stripper never delivers more
// bytes than it was given, and the PFA stripper delivers the input unchanged
// unless it found a hexadecimal eexec portion.
#include <cstdint>

#include "fontformats/GFStreamFilters.h"
#include "fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  GBuffer in(data, int32_t(size));
  try {
    GFStripperPFB pfb(new GMemoryInStream(in));
    GBuffer all, part;
    while (pfb.Read(part, 333) > 0) all.Append(part);
    qxfuzz::Check(all.GetLength() <= in.GetLength(), "segment bodies are part of the input");
    int32_t eexec = 0, start = 0, length = 0, trailer = 0;
    bool hex = false;
    GMemoryInStream probe(in);
    bool found = GFStripperPFA::ScanSections(probe, eexec, start, length, trailer, hex);
    GFStripperPFA pfa(new GMemoryInStream(in));
    GBuffer out;
    while (pfa.Read(part, 1000) > 0) out.Append(part);
    if (!found || !hex)
      qxfuzz::Check(out == in, "without hexadecimal data the PFA stripper changes nothing");
    else
      qxfuzz::Check(int64_t(start) + length + trailer <= int64_t(size), "sections lie inside the input");
  } catch (const GException&) {
  }
  return 0;
}
